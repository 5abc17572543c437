// Prints the main bundle's size (raw and gzip) and the number of files of dist/ after each build.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const dist = fileURLToPath(new URL('../dist', import.meta.url));
const fichiers = [];
const parcourir = (dossier) => {
  for (const nom of readdirSync(dossier)) {
    const chemin = join(dossier, nom);
    if (statSync(chemin).isDirectory()) parcourir(chemin);
    else fichiers.push(chemin);
  }
};
parcourir(dist);
const principal = fichiers.find((f) => /[/\\]assets[/\\]index-[^/\\]+\.js$/.test(f));
if (principal) {
  const octets = readFileSync(principal);
  console.log(
    `ui: ${relative(dist, principal)} ${(octets.length / 1024).toFixed(1)} KiB, gzip ${(gzipSync(octets, { level: 9 }).length / 1024).toFixed(1)} KiB`,
  );
}
console.log(`ui: dist/ compte ${fichiers.length} fichiers`);
