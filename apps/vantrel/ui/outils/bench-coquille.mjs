// Benchmark of the shell in Chromium through the harness: page load to an interactive home page
// (its "Protéger" enabled), and the sidebar drawn with 1,000 conversations of 10,000-character
// titles. Prints the median and the extremes; asserts nothing.
// Usage: node outils/bench-coquille.mjs [runs, default 5]
import { demarrerHarnais } from '../harnais/serveur.mjs';
import { lancerChromium } from '../tests-navigateur/navigateur.mjs';
import coquille from '../harnais/scenarios/coquille.mjs';

const essais = Number(process.argv[2] ?? 5);
const titre = '<b>gras</b> **fort** '.repeat(500).slice(0, 10_000);
const liste = Array.from({ length: 1000 }, (_, i) => ({
  id: i.toString(16).padStart(32, '0'),
  titre: `${i} ${titre}`,
  modifie_le: Date.now() - i * 3_600_000,
  messages: i,
}));
const harnais = await demarrerHarnais({
  scenario: { commandes: { ...coquille.commandes, conversations_lister: { ok: liste } } },
});
const chromium = await lancerChromium(harnais);
const mesures = { accueil: [], barre: [] };
try {
  const page = await chromium.contexte.newPage();
  for (let i = 0; i < essais; i++) {
    await page.goto(`${harnais.origine}/?essai=${i}`);
    await page.waitForFunction(() => document.querySelector('[data-testid="action-proteger"]:not([disabled])'));
    mesures.accueil.push(await page.evaluate(() => performance.now()));
    const avant = await page.evaluate(() => {
      const t = performance.now();
      [...document.querySelectorAll('button')].find((b) => b.textContent === 'Historique').click();
      return t;
    });
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="liste-conversations"] li').length === 1000);
    // the next frame is painted once the list has been laid out
    const apres = await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => setTimeout(() => ok(performance.now())))));
    mesures.barre.push(apres - avant);
  }
} finally {
  await chromium.fermer();
  await harnais.fermer();
}
for (const [nom, valeurs] of Object.entries(mesures)) {
  const v = [...valeurs].sort((a, b) => a - b);
  console.log(`${nom} : médiane ${v[Math.floor(v.length / 2)]?.toFixed(0)} ms (min ${v[0]?.toFixed(0)}, max ${v.at(-1)?.toFixed(0)}) sur ${v.length} essais`);
}
