// Benchmark: the conversation PDF rendered by the built module in Debian's Chromium, for 50 turns
// with 5 statistics panels, and for 300 short turns; prints the median time, the extremes and
// the file size, then the module's size (raw and gzip). Asserts nothing. Needs dist/ built.
// Usage: node outils/bench-pdf.mjs [runs, default 5]
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { dist, ouvrir } from '../tests-navigateur/outils.mjs';
import { ouvrirAccueil, scenarioAvec } from '../tests-navigateur/aides.mjs';

const essais = Number(process.argv[2] ?? 5);
const vue = (nom) => JSON.parse(readFileSync(new URL(`../tests/fixtures/stats/${nom}.json`, import.meta.url), 'utf8'));
const vues = ['departement', 'series', 'portrait', 'position', 'comparison'].map(vue);
const reponse = (i) =>
  `## Réponse ${i}\n\nLe département **finance** l'aide selon le plan établi ; voir le [guide](https://exemple.fr/${i}).\n\n- premier point\n- second point\n\n| Dispositif | Montant |\n|---|--:|\n| APA | ${i * 10} € |`;
const cinquante = Array.from({ length: 50 }, (_, i) =>
  i % 2 === 0
    ? { role: 'user', content: `Question ${i} sur l'aide à domicile ?` }
    : { role: 'assistant', content: reponse(i), stats: i % 10 === 1 ? vues[(i - 1) / 10] : null, themes: ['APA'], sources: [{ title: 'Guide', snippet: 'Extrait.' }] },
);
const trois = Array.from({ length: 300 }, (_, i) => (i % 2 === 0 ? { role: 'user', content: `Question ${i} ?` } : { role: 'assistant', content: reponse(i) }));

const module = readdirSync(join(dist, 'assets')).find((f) => /^ConversationPdf-.*\.js$/.test(f));
const s = await ouvrir({ scenario: scenarioAvec() });
s.page.setDefaultTimeout(120_000);
try {
  await ouvrirAccueil(s);
  for (const [nom, messages] of [['50 tours, 5 panneaux', cinquante], ['300 tours', trois]]) {
    const mesures = [];
    let taille = 0;
    for (let i = 0; i < essais; i++) {
      const [ms, octets] = await s.page.evaluate(
        async ([url, m]) => {
          const { renderConversationPdf } = await import(url);
          const t0 = performance.now();
          const b = await renderConversationPdf(m);
          return [performance.now() - t0, b.size];
        },
        [`/assets/${module}`, messages],
      );
      mesures.push(ms);
      taille = octets;
    }
    mesures.sort((a, b) => a - b);
    console.log(
      `${nom} : médiane ${mesures[mesures.length >> 1].toFixed(0)} ms (min ${mesures[0].toFixed(0)}, max ${mesures.at(-1).toFixed(0)}), ${(taille / 1024).toFixed(0)} Kio`,
    );
  }
  const brut = readFileSync(join(dist, 'assets', module));
  console.log(`module ${module} : ${(brut.length / 1024).toFixed(0)} Kio, gzip ${(gzipSync(brut).length / 1024).toFixed(0)} Kio`);
} finally {
  await s.fin();
}
