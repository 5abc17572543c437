// The shell against the real command driver, named by VANTREL_PILOTE (for example
// build/asan/apps/vantrel/vantrel-pilote): the engine's real status event and a real protection.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ouvrir } from './outils.mjs';
import { appelsDe, ecranMontre, ouvrirAccueil } from './aides.mjs';

const vraiPilote = process.env.VANTREL_PILOTE;
const raisonSaut = !vraiPilote
  ? 'VANTREL_PILOTE non défini : parcours contre le vrai pilote sauté'
  : !existsSync(vraiPilote)
    ? `pilote absent (${vraiPilote}) : parcours sauté`
    : false;
const exemple = fileURLToPath(new URL('../../exemples/compte-rendu.txt', import.meta.url));

describe('reel, the built driver', { skip: raisonSaut }, () => {
  let s;
  before(async () => {
    s = await ouvrir({ mode: 'reel', pilote: { commande: vraiPilote } });
    s.page.setDefaultTimeout(30_000);
  });
  after(() => s?.fin());

  test('the engine status goes from loading to ready through its event', async (t) => {
    // what the home page's engine line said, from its first paint on
    await s.page.addInitScript(() => {
      window.__lignesMoteur = [];
      new MutationObserver(() => {
        const l = document.querySelector('[data-testid="action-proteger"] > span:last-child')?.textContent;
        if (l && window.__lignesMoteur.at(-1) !== l) window.__lignesMoteur.push(l);
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    await ouvrirAccueil(s);
    await s.page.getByText('Traitement sur votre ordinateur').waitFor();
    const lignes = await s.page.evaluate(() => window.__lignesMoteur);
    if (lignes[0] !== 'Préparation du modèle local…') {
      t.skip('moteur déjà prêt quand la page a demandé son état');
      return;
    }
    assert.deepEqual(lignes, ['Préparation du modèle local…', 'Traitement sur votre ordinateur']);
    // one question, at mount: the change came with the event
    assert.equal(appelsDe(s, 'etat_moteur').length, 1);
    await s.page.getByRole('button', { name: 'Historique' }).click();
    assert.equal(await s.page.getByText('Modèle chargé').count(), 1);
  });

  test("dropping the French sample shows the engine's protection of it", async () => {
    s.harnais.envoyerPilote({ depot: [exemple] });
    const texte = s.page.getByTestId('resultat').locator('pre');
    const alerte = s.page.getByRole('alert');
    await texte.or(alerte).first().waitFor();
    assert.equal(await alerte.count(), 0, await alerte.textContent().catch(() => ''));
    assert.equal(await ecranMontre(s), 'Protection des données');
    const protege = await texte.textContent();
    assert.match(protege, /<PER_1>/);
    assert.doesNotMatch(protege, /Julien Marchand|06 12 34 56 78|julien\.marchand@example\.org/);
    assert.equal(await s.page.getByTestId('resultat').locator('p').textContent(), 'compte-rendu.txt');
    assert.deepEqual(appelsDe(s, 'pseudonymiser_fichier').map((a) => a.arguments), [{ chemin: exemple }]);
  });
});
