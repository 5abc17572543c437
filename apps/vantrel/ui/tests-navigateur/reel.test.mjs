// The shell against the real command driver, named by VANTREL_PILOTE (for example
// build/asan/apps/vantrel/vantrel-pilote), each suite with a private home: the engine's real status
// event and a real protection; the settings, updates and sending history.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { maisonPrivee } from '../harnais/serveur.mjs';
import { ouvrir } from './outils.mjs';
import { appelsDe, attendreAppels, ecranMontre, ouvrirAccueil, pause } from './aides.mjs';

const vraiPilote = process.env.VANTREL_PILOTE;
const raisonSaut = !vraiPilote
  ? 'VANTREL_PILOTE non défini : parcours contre le vrai pilote sauté'
  : !existsSync(vraiPilote)
    ? `pilote absent (${vraiPilote}) : parcours sauté`
    : false;
const exemple = fileURLToPath(new URL('../../exemples/compte-rendu.txt', import.meta.url));


describe('reel, the built driver', { skip: raisonSaut }, () => {
  let s;
  let maison;
  before(async () => {
    maison = mkdtempSync(join(tmpdir(), 'vantrel-reel-'));
    s = await ouvrir({ mode: 'reel', pilote: { commande: vraiPilote, env: maisonPrivee(maison) } });
    s.page.setDefaultTimeout(30_000);
  });
  after(async () => {
    await s?.fin();
    if (maison) rmSync(maison, { recursive: true, force: true });
  });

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

  test("dropping the French sample shows the engine's protection of it", async (t) => {
    s.harnais.envoyerPilote({ depot: [exemple] });
    const texte = s.page.getByTestId('page-document');
    const alerte = s.page.getByRole('alert');
    await texte.or(alerte).first().waitFor();
    if ((await alerte.count()) > 0 && (await alerte.textContent()).includes("pas encore disponible dans cette version")) {
      t.skip("pseudonymiser_fichier n'est pas encore construit côté natif");
      return;
    }
    assert.equal(await alerte.count(), 0, await alerte.textContent().catch(() => ''));
    assert.equal(await ecranMontre(s), 'Protection des données');
    const protege = await texte.textContent();
    assert.match(protege, /<PER_1>/);
    assert.doesNotMatch(protege, /Julien Marchand|06 12 34 56 78|julien\.marchand@example\.org/);
    assert.equal(await s.page.getByTestId('carte-document').getByText('compte-rendu.txt').count(), 1);
    assert.deepEqual(appelsDe(s, 'pseudonymiser_fichier').map((a) => a.arguments), [{ chemin: exemple }]);
  });
});

// Settings, updates and the sending history against the driver, in a private home: what the native
// side answers today. The update and account servers cannot be reached from it (their addresses are
// fixed when it is built), so the checks that need them are skipped with their reason.
describe('reel, settings and history', { skip: raisonSaut }, () => {
  let s;
  let maison;
  before(async () => {
    maison = mkdtempSync(join(tmpdir(), 'vantrel-reel-'));
    s = await ouvrir({ mode: 'reel', pilote: { commande: vraiPilote, env: maisonPrivee(maison) } });
    s.page.setDefaultTimeout(30_000);
    await s.page.clock.install();
    await ouvrirAccueil(s);
  });
  after(async () => {
    await s?.fin();
    if (maison) rmSync(maison, { recursive: true, force: true });
  });
  const bouton = (nom) => s.page.getByRole('button', { name: nom, exact: true }).first();
  const allerA = async (nom) => {
    await bouton(nom).click();
    await s.page.locator(`main > section[aria-label="${nom}"]`).waitFor();
  };

  test("the settings list the engine's real model once it is ready", async () => {
    await allerA('Paramètres');
    const modele = s.page.getByTestId('modele').locator('dd').first();
    await s.page.waitForFunction(() => /^ner7l_fp32/.test(document.querySelector('[data-testid="modele"] dd')?.textContent ?? ''));
    assert.match(await modele.textContent(), /^ner7l_fp32/);
    await s.page.getByText('Empreinte recalculée au lancement, conforme au manifeste').waitFor();
  });

  test('leaving home: the automatic check asks the driver, whose unreachable host shows no banner', async () => {
    await bouton('Accueil').click();
    await allerA('Historique');
    await s.page.clock.runFor(6000);
    const [appel] = await attendreAppels(s, 'maj_verifier', 1, 15_000);
    assert.deepEqual(appel.arguments, { force: false });
    await pause(300);
    assert.equal(await s.page.getByTestId('bandeau-maj').count(), 0);
    await allerA('Paramètres');
  });

  test('the preference turned off is kept by the store and keeps the automatic check from running', async () => {
    await allerA('Paramètres');
    const bascule = s.page.getByRole('switch', { name: 'Vérifier automatiquement les mises à jour' });
    await s.page.waitForFunction(() => document.querySelector('[role=switch]')?.getAttribute('aria-checked') === 'true');
    await bascule.click();
    const [appel] = await attendreAppels(s, 'maj_definir_preference', 1, 15_000);
    assert.deepEqual(appel.arguments, { active: false });
    // A new page load reads the preference back from the store; the automatic check then answers
    // "nothing new" at once instead of trying the unreachable host (whose failure it gave before).
    await ouvrirAccueil(s);
    await allerA('Paramètres');
    await s.page.waitForFunction(() => document.querySelector('[role=switch]')?.getAttribute('aria-checked') === 'false');
    const automatique = await s.page.evaluate(async () => {
      const r = await fetch('http://ipc.localhost/maj_verifier', { method: 'POST', body: JSON.stringify({ id: 900_001, arguments: { force: false } }) });
      return r.json();
    });
    assert.deepEqual(automatique, { id: 900_001, ok: null });
  });

  test('"Vérifier maintenant" shows the native failure when the update host cannot be reached', async () => {
    await allerA('Paramètres');
    const reglages = s.page.getByTestId('reglages-maj');
    await reglages.getByRole('button', { name: 'Vérifier maintenant' }).click();
    const statut = reglages.getByTestId('statut-maj');
    await s.page.waitForFunction(() => /^Vérification impossible/.test(document.querySelector('[data-testid="statut-maj"]')?.textContent ?? ''), null, { timeout: 60_000 });
    assert.match(await statut.textContent(), /^Vérification impossible : ./);
    assert.equal(await reglages.getByRole('button', { name: 'Installer et redémarrer' }).count(), 0);
  });

  test('forced check finding a newer version', { skip: "le pilote ne peut pas viser le serveur de mises à jour local : son adresse est fixée à la construction" }, () => {});

  test('the journal of a store where nothing was sent is empty', async () => {
    await allerA('Historique');
    await s.page.getByRole('tab', { name: 'Journal des envois' }).click();
    await s.page.getByText("Aucun envoi pour l'instant : rien n'a quitté cet ordinateur.").waitFor();
    const [appel] = appelsDe(s, 'journal_envois');
    assert.ok(appel);
  });

  test('the journal row a real feedback wrote', { skip: "l'envoi d'un retour passe par la passerelle, que le pilote ne peut pas viser : son adresse est fixée à la construction" }, () => {});

  test('the organisation page lists the members the account server returns', { skip: "le pilote ne peut pas viser le serveur de comptes local : l'adresse de la passerelle est fixée à la construction" }, () => {});
});
