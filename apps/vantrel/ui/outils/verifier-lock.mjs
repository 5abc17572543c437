// Checks every npm artefact installed from package-lock.json against the SHA-256 recorded in
// npm-empreintes.txt ("name@version sha256" lines). Run after `npm ci`, which leaves each tarball,
// checked against the lock's own sha512, in npm's content-addressed cache; this script hashes those
// very bytes. `--ecrire` rewrites the file from the current install (after a deliberate update).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const racine = fileURLToPath(new URL('..', import.meta.url));
const fichierEmpreintes = join(racine, 'npm-empreintes.txt');
const lock = JSON.parse(readFileSync(join(racine, 'package-lock.json'), 'utf8'));
const cache = process.env.npm_config_cache || execFileSync('npm', ['config', 'get', 'cache'], { encoding: 'utf8' }).trim();

const nomDe = (chemin) => chemin.slice(chemin.lastIndexOf('node_modules/') + 'node_modules/'.length);

/** The installed artefacts: lock entries with their own tarball whose folder is in node_modules. */
const installes = Object.entries(lock.packages)
  .filter(([chemin, p]) => chemin && p.integrity && !p.link && existsSync(join(racine, chemin, 'package.json')))
  .map(([chemin, p]) => ({ cle: `${nomDe(chemin)}@${p.version}`, integrity: p.integrity }));

function sha256DuCache(integrity) {
  const [algo, b64] = integrity.split(' ')[0].split(/-(.*)/s);
  const hex = Buffer.from(b64, 'base64').toString('hex');
  const chemin = join(cache, '_cacache', 'content-v2', algo, hex.slice(0, 2), hex.slice(2, 4), hex.slice(4));
  if (!existsSync(chemin)) return null;
  const octets = readFileSync(chemin);
  if (createHash(algo).update(octets).digest('hex') !== hex) return null;
  return createHash('sha256').update(octets).digest('hex');
}

const echecs = [];
const calcules = new Map();
for (const { cle, integrity } of installes) {
  const sha = sha256DuCache(integrity);
  if (sha === null) echecs.push(`${cle} : archive absente du cache npm (lancer npm ci d'abord)`);
  calcules.set(cle, sha);
}

if (process.argv.includes('--ecrire')) {
  if (echecs.length) {
    for (const e of echecs) console.error(e);
    process.exit(1);
  }
  const lignes = [...calcules].sort(([a], [b]) => a.localeCompare(b)).map(([cle, sha]) => `${cle} ${sha}`);
  writeFileSync(fichierEmpreintes, `${lignes.join('\n')}\n`);
  console.log(`npm-empreintes.txt : ${lignes.length} artefacts`);
  process.exit(0);
}

const attendues = new Map(
  readFileSync(fichierEmpreintes, 'utf8')
    .split('\n')
    .filter((l) => l.trim())
    .map((l) => l.trim().split(/\s+/)),
);
for (const [cle, sha] of calcules) {
  if (!attendues.has(cle)) echecs.push(`${cle} : aucune empreinte SHA-256 enregistrée`);
  else if (sha !== null && attendues.get(cle) !== sha) echecs.push(`${cle} : SHA-256 ${sha}, attendu ${attendues.get(cle)}`);
}
for (const cle of attendues.keys()) {
  if (!calcules.has(cle)) echecs.push(`${cle} : empreinte enregistrée pour un artefact qui n'est plus installé`);
}
if (echecs.length) {
  for (const e of echecs) console.error(`verifier-lock : ${e}`);
  process.exit(1);
}
console.log(`verifier-lock : ${calcules.size} artefacts npm conformes`);
