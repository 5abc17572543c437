// Benchmark of the protection preview in Chromium through the harness: for a protected text of
// about 100 KB (2,000 entities) and 1 MB (20,000 entities), the first paint of "Aperçu et correction"
// from the click on "Protéger ce texte" to the frame after every mark is in the page, and the switch
// to "Comparaison" and back, each to the frame after its panel is drawn. Median and worst of five
// runs; prints the figures, asserts nothing.
// Usage: node outils/bench-protection.mjs
import { demarrerHarnais } from '../harnais/serveur.mjs';
import { lancerChromium } from '../tests-navigateur/navigateur.mjs';
import protection, { grandResultat } from '../harnais/scenarios/protection.mjs';

const tours = 5;
const tailles = [
  ['100 Ko', 100 * 1024, 2_000],
  ['1 Mo', 1 << 20, 20_000],
];

/**
 * In the page (whose policy allows no eval): clicks the tab named `onglet`, or the protect button
 * when it is null, then waits frame by frame until `selecteur` finds `nombre` marks, and one more frame.
 */
const cliquerEtMesurer = (page, onglet, selecteur, nombre) =>
  page.evaluate(
    ([libelle, sel, n]) =>
      new Promise((ok) => {
        const element =
          libelle === null
            ? document.querySelector('[data-testid="action-proteger"]')
            : [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.trim() === libelle);
        const debut = performance.now();
        element.click();
        const image = () => {
          if (document.querySelectorAll(`${sel} mark`).length === n) requestAnimationFrame(() => ok(performance.now() - debut));
          else requestAnimationFrame(image);
        };
        requestAnimationFrame(image);
      }),
    [onglet, selecteur, nombre],
  );

const resume = (durees) => {
  const tri = [...durees].sort((a, b) => a - b);
  return `médiane ${tri[Math.floor(tri.length / 2)].toFixed(0)} ms, pire ${tri.at(-1).toFixed(0)} ms`;
};

for (const [nom, octets, n] of tailles) {
  const r = grandResultat(octets, n);
  const harnais = await demarrerHarnais({
    scenario: { commandes: { ...protection.commandes, pseudonymiser_texte: { ok: r } } },
  });
  const chromium = await lancerChromium(harnais);
  try {
    const page = await chromium.contexte.newPage();
    page.setDefaultTimeout(600_000);
    const premiers = [];
    const versComparaison = [];
    const versApercu = [];
    for (let t = 0; t < tours; t++) {
      await page.goto(`${harnais.origine}/`);
      await page.getByText('Traitement sur votre ordinateur').waitFor();
      await page.getByLabel('Question ou texte').fill('Mme Durand');
      premiers.push(await cliquerEtMesurer(page, null, '[data-testid="page-document"]', n));
      versComparaison.push(await cliquerEtMesurer(page, 'Comparaison', '[role="tabpanel"]', 2 * n));
      versApercu.push(await cliquerEtMesurer(page, 'Aperçu et correction', '[data-testid="page-document"]', n));
    }
    const ko = (t) => `${Math.round(Buffer.byteLength(t) / 1024)} Ko`;
    console.log(`${nom} (texte protégé ${ko(r.texte_protege)}, ${n.toLocaleString('fr-FR')} entités) :`);
    console.log(`  premier rendu de l'aperçu : ${resume(premiers)}`);
    console.log(`  onglet Comparaison : ${resume(versComparaison)}`);
    console.log(`  retour à l'aperçu : ${resume(versApercu)}`);
  } finally {
    await chromium.fermer();
    await harnais.fermer();
  }
}
