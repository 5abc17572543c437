// Debian's Chromium driven by playwright-core (a fresh empty profile each launch), with the
// ipc.localhost host mapped to a harness.
import { chromium } from 'playwright-core';

export const cheminChromium = process.env.VANTREL_CHROMIUM ?? '/usr/bin/chromium';

/** Debian's Chromium with these further arguments. */
export function demarrerChromium(args = []) {
  return chromium.launch({
    executablePath: cheminChromium,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
  });
}

/**
 * A fresh context on the harness, in a browser of its own, or in `partage`, a browser started by
 * `navigateurPartage` (its harnesses all listen on its port); closing then closes the context only.
 */
export async function lancerChromium(harnais, { reducedMotion = 'no-preference', contexte = {}, partage } = {}) {
  const navigateur = partage ?? (await demarrerChromium([`--host-resolver-rules=MAP ipc.localhost 127.0.0.1:${harnais.port}`]));
  const ctx = await navigateur.newContext({ viewport: { width: 1280, height: 840 }, reducedMotion, ...contexte });
  return { navigateur, contexte: ctx, fermer: () => (partage ? ctx.close() : navigateur.close()) };
}

/**
 * One browser for a file's many harnesses, started one after the other on one loopback port, so
 * that each test gets a fresh harness and context without a fresh browser.
 */
export async function navigateurPartage() {
  const { createServer } = await import('node:net');
  const port = await new Promise((ok) => {
    const srv = createServer().listen(0, '127.0.0.1', () => {
      const p = srv.address().port;
      srv.close(() => ok(p));
    });
  });
  const navigateur = await demarrerChromium([`--host-resolver-rules=MAP ipc.localhost 127.0.0.1:${port}`]);
  return { navigateur, port, fermer: () => navigateur.close() };
}
