// Benchmark: first paint and first contentful paint of the built page served by the harness, in
// Debian's Chromium, over several fresh loads. Prints the median and the extremes; asserts nothing.
// Usage: node outils/premier-rendu.mjs [loads, default 7]
import { demarrerHarnais } from '../harnais/serveur.mjs';
import { lancerChromium } from '../tests-navigateur/navigateur.mjs';
import demarrage from '../harnais/scenarios/demarrage.mjs';

const essais = Number(process.argv[2] ?? 7);
const harnais = await demarrerHarnais({ scenario: demarrage });
const chromium = await lancerChromium(harnais);
const mesures = { 'first-paint': [], 'first-contentful-paint': [] };
try {
  // One tab, navigated afresh each time (a tab opened behind another is never painted).
  const page = await chromium.contexte.newPage();
  for (let i = 0; i < essais; i++) {
    await page.goto(`${harnais.origine}/?essai=${i}`);
    await page.getByRole('heading', { name: /Votre espace de travail/ }).waitFor();
    // First contentful paint is not always reported on a cold load: wait a moment for it.
    await page
      .waitForFunction(() => performance.getEntriesByType('paint').length >= 2, null, { timeout: 1500 })
      .catch(() => {});
    for (const { name, startTime } of await page.evaluate(() =>
      performance.getEntriesByType('paint').map((e) => ({ name: e.name, startTime: e.startTime })),
    )) {
      mesures[name]?.push(startTime);
    }
  }
} finally {
  await chromium.fermer();
  await harnais.fermer();
}
for (const [nom, valeurs] of Object.entries(mesures)) {
  const v = [...valeurs].sort((a, b) => a - b);
  const mediane = v[Math.floor(v.length / 2)];
  console.log(`${nom} : médiane ${mediane?.toFixed(0)} ms (min ${v[0]?.toFixed(0)}, max ${v.at(-1)?.toFixed(0)}) sur ${v.length} chargements`);
}
