// Writes src/theme/polices.css: the @font-face rules of @fontsource for each weight the interface
// uses, kept to the subsets it ships (newer packages add subsets, e.g. IBM Plex Mono's "symbols2").
// Run by hand after updating a @fontsource package; the output is committed.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const requerir = createRequire(import.meta.url);
const familles = [
  ['public-sans', [400, 500, 600], ['latin', 'latin-ext', 'vietnamese']],
  ['spectral', [400, 600], ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext', 'vietnamese']],
  ['ibm-plex-mono', [400, 500], ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext', 'vietnamese']],
];

const regles = ['/* Web fonts: every subset of each weight the interface uses, WOFF2 first, then WOFF. */'];
for (const [paquet, poids, subsets] of familles) {
  for (const p of poids) {
    const css = readFileSync(requerir.resolve(`@fontsource/${paquet}/${p}.css`), 'utf8');
    for (const [, nom, regle] of css.matchAll(/\/\* ([a-z0-9-]+) \*\/\s*(@font-face \{[\s\S]*?\})/g)) {
      const subset = nom.slice(paquet.length + 1).replace(new RegExp(`-${p}-normal$`), '');
      if (subsets.includes(subset)) regles.push(`/* ${nom} */\n${regle.replaceAll('url(./files/', `url(@fontsource/${paquet}/files/`)}`);
    }
  }
}
writeFileSync(fileURLToPath(new URL('../src/theme/polices.css', import.meta.url)), `${regles.join('\n\n')}\n`);
console.log(`polices.css : ${regles.length - 1} règles`);
