// Checks the recorded fixtures of harnais/fixtures against the real command driver: each fixture's
// command is called with its arguments and the answer's shape (keys and JSON types) must match.
// With --enregistrer, the driver's answers are written back as the new fixtures.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { ecartsDeForme } from './formes.mjs';

const dossier = fileURLToPath(new URL('./fixtures', import.meta.url));

/** Calls each fixture's command on the driver; resolves with the list of differences. */
export async function verifierFixtures(cheminPilote, { args = [], enregistrer = false, delai = 20000 } = {}) {
  const fichiers = readdirSync(dossier).filter((n) => n.endsWith('.json')).sort();
  const pilote = spawn(cheminPilote, args, { stdio: ['pipe', 'pipe', 'inherit'] });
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
  try {
    let id = 0;
    for (const nom of fichiers) {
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
