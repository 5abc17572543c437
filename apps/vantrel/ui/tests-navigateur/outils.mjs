// Shared set-up of the browser tests: a harness over dist and the gallery, and a Chromium page on it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { demarrerHarnais, maisonPrivee } from '../harnais/serveur.mjs';
import { lancerChromium } from './navigateur.mjs';

export const dist = fileURLToPath(new URL('../dist', import.meta.url));
export const distGalerie = fileURLToPath(new URL('../dist-galerie', import.meta.url));

/** Starts a harness and a browser (or a context of `partage`, see `navigateurPartage`); `fin()` closes both. */
export async function ouvrir({ scenario, mode = 'fixtures', pilote, reducedMotion, contexte, partage } = {}) {
  // A driver opens its store and key file in a home of its own unless the test gives one: never
  // in the user's.
  let maison = null;
  if (pilote && !pilote.env) {
    maison = mkdtempSync(join(tmpdir(), 'vantrel-pilote-'));
    pilote = { ...pilote, env: maisonPrivee(maison) };
  }
  const harnais = await demarrerHarnais({
    mode,
    ...(scenario ? { scenario } : {}),
    ...(pilote ? { pilote } : {}),
    racines: { '/': dist, '/galerie/': distGalerie },
    ...(partage ? { port: partage.port } : {}),
  });
  const chromium = await lancerChromium(harnais, {
    ...(reducedMotion ? { reducedMotion } : {}),
    ...(contexte ? { contexte } : {}),
    ...(partage ? { partage: partage.navigateur } : {}),
  });
  const page = await chromium.contexte.newPage();
  page.setDefaultTimeout(5000);
  return {
    harnais,
    page,
    contexte: chromium.contexte,
    fin: async () => {
      await chromium.fermer();
      await harnais.fermer();
      if (maison) rmSync(maison, { recursive: true, force: true });
    },
  };
}

/** Loads the gallery and waits until the bridge's event stream is open. */
export async function ouvrirGalerie(session) {
  const flux = session.harnais.attendreFlux();
  await session.page.goto(`${session.harnais.origine}/galerie/`);
  await session.page.waitForFunction(() => '__pont' in window);
  await flux;
}
