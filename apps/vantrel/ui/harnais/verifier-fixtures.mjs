// Checks the recorded fixtures of harnais/fixtures against the real command driver: each fixture's
// command is called with its arguments and the answer's shape (keys and JSON types) must match.
// With --enregistrer, the driver's answers are written back as the new fixtures.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { ecartsDeForme } from './formes.mjs';
import { maisonPrivee } from './serveur.mjs';

const dossier = fileURLToPath(new URL('./fixtures', import.meta.url));

/** Calls each fixture's command on the driver; resolves with the list of differences. */
export async function verifierFixtures(cheminPilote, { args = [], enregistrer = false, delai = 20000, attenteMoteur = 20000 } = {}) {
  const fichiers = readdirSync(dossier).filter((n) => n.endsWith('.json')).sort();
  // The driver opens its store and key in a home of its own, never the user's, on a session bus that
  // leads nowhere.
  const maison = mkdtempSync(join(tmpdir(), 'vantrel-fixtures-'));
  const env = {
    ...process.env,
    ...maisonPrivee(maison),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(maison, 'aucun-bus')}`,
  };
  const pilote = spawn(cheminPilote, args, { stdio: ['pipe', 'pipe', 'inherit'], env });
  const attentes = new Map();
  createInterface({ input: pilote.stdout }).on('line', (ligne) => {
    let m;
    try {
      m = JSON.parse(ligne);
    } catch {
      return;
    }
    attentes.get(m?.id)?.(m);
  });
  const mort = new Promise((ok) => pilote.on('exit', () => ok({ erreur: "le pilote s'est arrêté" })));
  const ecarts = [];
  let id = 0;
  const appeler = (commande, args) => {
    const n = ++id;
    const attendue = new Promise((ok) => attentes.set(n, ok));
    pilote.stdin.write(`${JSON.stringify({ id: n, commande, arguments: args })}\n`);
    return attendue;
  };
  try {
    // The engine's status fixture is the loading one, with no store opened yet: it goes first. Every
    // other fixture was recorded with the engine ready: the loop waits for it after the first.
    const ordre = [...fichiers.filter((n) => n === 'etat_moteur.json'), ...fichiers.filter((n) => n !== 'etat_moteur.json')];
    for (const [rang, nom] of ordre.entries()) {
      if (rang === 1) {
        // At most `attenteMoteur` ms in all, each status call at most `delai` ms.
        const limite = Date.now() + attenteMoteur;
        while (Date.now() < limite) {
          let m;
          const borne = Math.min(delai, limite - Date.now());
          const etat = await Promise.race([appeler('etat_moteur', {}), mort, new Promise((ok) => (m = setTimeout(() => ok(null), borne)))]);
          clearTimeout(m);
          if (etat?.ok?.statut !== 'chargement') break;
          await new Promise((ok) => setTimeout(ok, 100));
        }
      }
      const fixture = JSON.parse(readFileSync(join(dossier, nom), 'utf8'));
      const n = ++id;
      const attendue = new Promise((ok) => attentes.set(n, ok));
      pilote.stdin.write(`${JSON.stringify({ id: n, commande: fixture.commande, arguments: fixture.arguments })}\n`);
      let minuterie;
      const reponse = await Promise.race([
        attendue,
        mort,
        new Promise((ok) => (minuterie = setTimeout(() => ok({ erreur: 'pas de réponse du pilote' }), delai))),
      ]);
      clearTimeout(minuterie);
      const reel = 'ok' in reponse ? { ok: reponse.ok } : { erreur: reponse.erreur };
      if (enregistrer) writeFileSync(join(dossier, nom), `${JSON.stringify({ ...fixture, reponse: reel }, null, 2)}\n`);
      else ecarts.push(...ecartsDeForme(fixture.reponse, reel, nom));
    }
  } finally {
    pilote.stdin.end();
    pilote.kill();
    rmSync(maison, { recursive: true, force: true });
  }
  return ecarts;
}

// Command line: node harnais/verifier-fixtures.mjs PILOTE [--enregistrer]
if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const pilote = process.argv[2] ?? process.env.VANTREL_PILOTE;
  if (!pilote) {
    console.error('usage : node harnais/verifier-fixtures.mjs CHEMIN_DU_PILOTE [--enregistrer]');
    process.exit(2);
  }
  const ecarts = await verifierFixtures(pilote, { enregistrer: process.argv.includes('--enregistrer') });
  for (const e of ecarts) console.error(e);
  process.exit(ecarts.length ? 1 : 0);
}
