// Benchmark: time to draw the statistics panel in Debian's Chromium, from handing the view to the
// test gallery to the next frame, for the full department view and for 50 series of 120 points.
// Prints the median and the extremes; asserts nothing. Needs dist/ and dist-galerie/ built.
// Usage: node outils/bench-stats.mjs [runs, default 9]
import { readFileSync } from 'node:fs';
import { ouvrir, ouvrirGalerie } from '../tests-navigateur/outils.mjs';

const essais = Number(process.argv[2] ?? 9);
const departement = JSON.parse(readFileSync(new URL('../tests/fixtures/stats/departement.json', import.meta.url), 'utf8'));

function series(lignes, points) {
  const roles = ['target', 'group_median', 'national'];
  const bloc = {
    kind: 'series',
    title: 'Série',
    unit_label: 'unités',
    summary: 'Série de mesure',
    lines: Array.from({ length: lignes }, (_, l) => ({
      role: roles[l % 3],
      label: `Ligne ${l}`,
      points: Array.from({ length: points }, (_, p) => {
        const value = l === 1 && p % 17 === 0 ? null : 50 + 30 * Math.sin((p + l * 7) / 9);
        return { period: String(1900 + p), value, display: value === null ? 'n.d.' : value.toFixed(1), label: String(1900 + p) };
      }),
    })),
  };
  return { schema_version: 'stats.view.v1', display: 'full', bundle_id: 'bench', sources: [], cards: [{ id: 's', layout: 'main', title: 'Séries', subtitle: 'mesure', blocks: [bloc] }] };
}

const cas = { 'vue complète': departement, '50 séries × 120 points': series(50, 120) };
const s = await ouvrir();
try {
  await ouvrirGalerie(s);
  for (const [nom, vue] of Object.entries(cas)) {
    const mesures = [];
    for (let i = 0; i < essais; i++) {
      await s.page.evaluate(() => window.__stats(null));
      mesures.push(
        await s.page.evaluate(async (v) => {
          const zone = document.querySelector('[data-testid="stats-essai"]');
          const image = () => new Promise((r) => requestAnimationFrame(() => r()));
          await image();
          const t0 = performance.now();
          window.__stats(v);
          while (!zone.querySelector('section')) await image();
          await image();
          return performance.now() - t0;
        }, vue),
      );
    }
    const v = mesures.sort((a, b) => a - b);
    console.log(`${nom} : médiane ${v[Math.floor(v.length / 2)].toFixed(1)} ms (min ${v[0].toFixed(1)}, max ${v.at(-1).toFixed(1)}) sur ${v.length} rendus`);
  }
} finally {
  await s.fin();
}
