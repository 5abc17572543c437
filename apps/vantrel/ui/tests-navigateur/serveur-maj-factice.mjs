// A loopback update server for the checks against the real driver: GET /latest.json answers as its
// mode says — "aucune" (204, nothing newer), "panne" (503) or "nouvelle" (a manifest offering
// 99.0.0 for this platform). Every request is kept.
import { createServer } from 'node:http';

export const versionOfferte = '99.0.0';

const manifeste = () => ({
  version: versionOfferte,
  notes: 'Corrections et améliorations.',
  pub_date: '2026-12-01T09:00:00Z',
  platforms: {
    'linux-x86_64': {
      url: 'https://mises-a-jour.vantrel.invalid/vantrel-99.0.0-linux-x86_64.tar.gz',
      // Read as Base64 at the check; verified only when the package is installed.
      signature: Buffer.from('untrusted comment: signature\nRUQ=\n').toString('base64'),
    },
  },
});

export async function demarrerServeurMaj() {
  const recues = [];
  const etat = { mode: 'aucune' };
  const serveur = createServer((requete, reponse) => {
    recues.push({ methode: requete.method, cible: requete.url });
    if (requete.method !== 'GET' || requete.url !== '/latest.json') {
      reponse.writeHead(404).end();
      return;
    }
    if (etat.mode === 'panne') {
      reponse.writeHead(503).end();
      return;
    }
    if (etat.mode === 'aucune') {
      reponse.writeHead(204).end();
      return;
    }
    reponse.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifeste()));
  });
  await new Promise((ok) => serveur.listen(0, '127.0.0.1', ok));
  return {
    adresse: `http://127.0.0.1:${serveur.address().port}/latest.json`,
    recues,
    /** "aucune", "panne" or "nouvelle". */
    regler: (mode) => {
      etat.mode = mode;
    },
    fermer: () => new Promise((ok) => serveur.close(ok)),
  };
}
