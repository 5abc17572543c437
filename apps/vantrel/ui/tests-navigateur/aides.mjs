// Helpers of the shell's browser tests: the page at its home, the calls the harness received.
import coquille from '../harnais/scenarios/coquille.mjs';

/** The shell's default scenario with some commands answered otherwise. */
export const scenarioAvec = (commandes = {}) => ({ commandes: { ...coquille.commandes, ...commandes } });

/** Loads the page and waits until it shows its home page with the bridge's stream open. */
export async function ouvrirAccueil(s) {
  const flux = s.harnais.attendreFlux();
  await s.page.goto(`${s.harnais.origine}/`);
  await s.page.getByRole('heading', { name: /Votre espace de travail/ }).waitFor();
  await flux;
}

/** The calls of one command received so far. */
export const appelsDe = (s, commande) => s.harnais.appels.filter((a) => a.commande === commande);

/** Waits until `commande` has been called at least `n` times; resolves with its calls. */
export async function attendreAppels(s, commande, n = 1, delai = 4000) {
  const fin = Date.now() + delai;
  while (appelsDe(s, commande).length < n) {
    if (Date.now() > fin) throw new Error(`${commande} : ${appelsDe(s, commande).length} appel(s), ${n} attendu(s)`);
    await new Promise((ok) => setTimeout(ok, 20));
  }
  return appelsDe(s, commande);
}

/** A moment for whatever a finished call would still change on the page. */
export const pause = (ms = 150) => new Promise((ok) => setTimeout(ok, ms));

/** The title of the screen shown beside the sidebar (null on the home page). */
export const ecranMontre = (s) =>
  s.page.evaluate(() => document.querySelector('main > section')?.getAttribute('aria-label') ?? null);

/** Pushes a drop notification of the shell. */
export const deposer = (s, type, chemins = []) => s.harnais.pousser({ evenement: '_depot', donnees: { type, chemins } });

/** A command called from the page itself, as the bridge calls it: the reply's envelope. */
export const appelPage = (s, commande, args = {}) =>
  s.page.evaluate(
    async ([c, a]) => {
      const r = await fetch(`http://ipc.localhost/${encodeURIComponent(c)}`, { method: 'POST', body: JSON.stringify({ id: 900_000 + Math.floor(Math.random() * 1000), arguments: a }) });
      return r.json();
    },
    [commande, args],
  );

/** Follows an in-page link to `adresse`, as a click in the page would, and waits for the screen `titre`. */
export async function suivreLien(s, adresse, titre) {
  await s.page.evaluate((a) => {
    const lien = document.createElement('a');
    lien.href = a;
    lien.id = 'lien-essai';
    lien.textContent = 'x';
    document.body.append(lien);
    lien.click();
    lien.remove();
  }, adresse);
  await s.page.locator(`main > section[aria-label="${titre}"]`).waitFor();
}
