// Benchmark of the conversation screen in Chromium through the harness: frame times while scrolling
// a stored conversation of 200 messages, and the time a 50,000-token answer (about 1 MB) takes from
// "Confirmer l'envoi" to its last word drawn. Prints the figures; asserts nothing.
// Usage: node outils/bench-conversation.mjs
import { demarrerHarnais } from '../harnais/serveur.mjs';
import { lancerChromium } from '../tests-navigateur/navigateur.mjs';
import { idStockee, ouverture, scenarioConversation } from '../harnais/scenarios/conversation.mjs';

const stocke = ouverture.reponse.ok;
const messages = Array.from({ length: 200 }, (_, i) => ({ ...stocke.messages[i % 2], id: i + 1 }));
const morceau = 'Le plan d’aide de <PER_1> prévoit ';
const jetons = Array.from({ length: 50_000 }, (_, i) => ({ nom: 'token', donnees: { content: i % 500 === 499 ? '\n\n' : morceau.slice(0, 20) } }));

const harnais = await demarrerHarnais({
  scenario: scenarioConversation({
    evenements: [...jetons, { nom: 'final' }],
    commandes: { conversation_ouvrir: (args) => (args.id === idStockee ? { ok: { ...stocke, messages } } : { erreur: 'conversation introuvable' }) },
  }),
});
const chromium = await lancerChromium(harnais);
try {
  const page = await chromium.contexte.newPage();
  page.setDefaultTimeout(600_000);
  await page.goto(`${harnais.origine}/`);
  await page.getByTestId('action-interroger').click();
  await page.getByTestId('liste-conversations').getByText('Projet personnalisé de Mme').click();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="message-reponse"]').length === 100);
  const images = await page.evaluate(
    () =>
      new Promise((ok) => {
        const main = document.querySelector('main');
        const durees = [];
        let avant = performance.now();
        let n = 0;
        const pas = () => {
          const t = performance.now();
          durees.push(t - avant);
          avant = t;
          main.scrollTop += main.scrollHeight / 240;
          if (++n < 240) requestAnimationFrame(pas);
          else ok(durees.slice(1));
        };
        requestAnimationFrame(pas);
      }),
  );
  const tri = [...images].sort((a, b) => a - b);
  const q = (p) => tri[Math.min(tri.length - 1, Math.floor(p * tri.length))].toFixed(1);
  console.log(`défilement, 200 messages : image médiane ${q(0.5)} ms, 95e centile ${q(0.95)} ms, pire ${tri.at(-1).toFixed(1)} ms`);

  await page.getByTitle('Nouvelle conversation').click();
  const composer = page.getByRole('textbox', { name: 'Posez votre question métier…' });
  await composer.fill('Quelles aides ?');
  await composer.press('Enter');
  const confirmer = page.getByRole('button', { name: "Confirmer l'envoi" });
  await confirmer.waitFor();
  const debut = Date.now();
  await confirmer.click();
  await page.waitForFunction(() => document.querySelector('[data-testid="message-reponse"]') && !document.querySelector('[data-testid="curseur"]'));
  const longueur = await page.evaluate(() => document.querySelector('[data-testid="message-reponse"] [data-testid="markdown"]').textContent.length);
  console.log(`flux de 50 000 jetons : ${((Date.now() - debut) / 1000).toFixed(1)} s jusqu'au dernier mot dessiné (${longueur} caractères)`);
} finally {
  await chromium.fermer();
  await harnais.fermer();
}
