// Debian's Chromium driven by playwright-core (a fresh empty profile each launch), with the
// ipc.localhost host mapped to a harness.
import { chromium } from 'playwright-core';

export const cheminChromium = process.env.VANTREL_CHROMIUM ?? '/usr/bin/chromium';

export async function lancerChromium(harnais, { reducedMotion = 'no-preference', contexte = {} } = {}) {
  const navigateur = await chromium.launch({
    executablePath: cheminChromium,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      `--host-resolver-rules=MAP ipc.localhost 127.0.0.1:${harnais.port}`,
    ],
  });
  const ctx = await navigateur.newContext({ viewport: { width: 1280, height: 840 }, reducedMotion, ...contexte });
  return { navigateur, contexte: ctx, fermer: () => navigateur.close() };
}
