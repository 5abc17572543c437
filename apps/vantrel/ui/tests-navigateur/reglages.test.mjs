// The update banner, the settings page and the sending history in Chromium through the harness.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ouvrir } from './outils.mjs';
import { navigateurPartage } from './navigateur.mjs';
import { appelsDe, attendreAppels, ouvrirAccueil, pause, scenarioAvec } from './aides.mjs';
import { JAMAIS } from '../harnais/serveur.mjs';
import { etatChargement, etatPret } from '../harnais/scenarios/coquille.mjs';

const maj = { version: '0.2.0', actuelle: '0.1.1', notes: null, date: null };
const empreinte = '0123456789abcdef'.repeat(4);
const envoi = (i, champs = {}) => ({
  horodatage: Date.UTC(2026, 11, 16, 9, 5) - i * 60_000,
  route: '/ask/stream',
  conversation: 'a'.repeat(32),
  octets: 1536,
  empreinte,
  statut: 'ok',
  ...champs,
});

let s;
let navigateur;
before(async () => {
  navigateur = await navigateurPartage();
});
// Waits for `element` under the page's fake clock, moving it on meanwhile: a reply the bridge holds
// for a stream message sent before the stream was open is let go by a timer of the page. The wait is
// bounded in real time, not in clock steps: on a loaded machine the reply itself may come late, and
// once the clock stops moving a held reply is never let go.
const avecHorloge = async (element, delai = 20_000) => {
  const fin = Date.now() + delai;
  while (!(await element.isVisible()) && Date.now() < fin) {
    await s.page.clock.runFor(50);
    await pause(25);
  }
  await element.waitFor({ timeout: 1000 });
};

const session = async (commandes, { horloge = false } = {}) => {
  s = await ouvrir({ scenario: scenarioAvec(commandes), partage: navigateur });
  if (horloge) await s.page.clock.install();
  await ouvrirAccueil(s);
  return s;
};
afterEach(async () => {
  await s?.fin();
  s = undefined;
});
after(() => navigateur?.fermer());

const bouton = (nom) => s.page.getByRole('button', { name: nom, exact: true }).first();
const allerA = async (nom) => {
  await bouton(nom).click();
  await s.page.locator(`main > section[aria-label="${nom}"]`).waitFor();
};
const bandeau = () => s.page.getByTestId('bandeau-maj');

/** Sends the progress messages to the call's channel, then answers. */
const installation = (messages, issue) => async (args) => {
  for (const message of messages) s.harnais.pousser({ canal: args.canal.__canal, message });
  await pause(50);
  return issue;
};

describe('update banner', () => {
  test('back home before 5 s: no check; leaving again starts a new delay', async () => {
    await session({ maj_verifier: { ok: maj } }, { horloge: true });
    await allerA('Historique');
    await s.page.clock.runFor(4000);
    await bouton('Accueil').click();
    await s.page.clock.runFor(10_000);
    await pause();
    assert.equal(appelsDe(s, 'maj_verifier').length, 0);
    await allerA('Paramètres');
    await s.page.clock.runFor(5000);
    const [appel] = await attendreAppels(s, 'maj_verifier');
    assert.deepEqual(appel.arguments, { force: false });
    await bandeau().getByText('VANTREL 0.2.0 est disponible (version actuelle 0.1.1).').waitFor();
    // Closing it forgets the update until a new banner checks again.
    await bandeau().getByRole('button', { name: 'Plus tard' }).click();
    await bandeau().waitFor({ state: 'detached' });
  });

  test('an announced size reports 0 % to 100 %; without one "…" throughout', async () => {
    const total = 10_000_000;
    const annonce = [0, 2_500_000, 5_000_000, 10_000_000].map((recus) => ({ recus, total }));
    const vus = [];
    await session({ maj_verifier: { ok: maj }, maj_installer: JAMAIS }, { horloge: true });
    await allerA('Historique');
    await s.page.clock.runFor(5000);
    await bandeau().waitFor();
    await bouton('Installer et redémarrer').click();
    const [appel] = await attendreAppels(s, 'maj_installer');
    await bandeau().getByText('Téléchargement de VANTREL 0.2.0…').waitFor();
    assert.equal(await bandeau().getByRole('button').count(), 0);
    for (const message of annonce) {
      s.harnais.pousser({ canal: appel.arguments.canal.__canal, message });
      const n = Math.round((message.recus / total) * 100);
      await bandeau().getByText(`Téléchargement de VANTREL 0.2.0 · ${n} %`).waitFor();
      vus.push(n);
    }
    assert.deepEqual(vus, [0, 25, 50, 100]);
    for (const message of [{ recus: 10, total: null }, { recus: 20, total: 0 }, { recus: 30 }]) {
      s.harnais.pousser({ canal: appel.arguments.canal.__canal, message });
      await bandeau().getByText('Téléchargement de VANTREL 0.2.0…').waitFor();
    }
  });

  test('a failed install, then a second one, shows the native texts', async () => {
    let n = 0;
    await session(
      {
        maj_verifier: { ok: maj },
        maj_installer: () => (++n === 1 ? { erreur: 'signature invalide' } : { erreur: 'Aucune mise à jour en attente.' }),
      },
      { horloge: true },
    );
    await allerA('Historique');
    await s.page.clock.runFor(5000);
    await bouton('Installer et redémarrer').click();
    await avecHorloge(bandeau().getByText('signature invalide'));
    await bouton('Installer et redémarrer').click();
    await avecHorloge(bandeau().getByText('Aucune mise à jour en attente.'));
  });

  test('no answer, null or garbage: no banner, and the page stays usable', async () => {
    for (const reponse of [JAMAIS, { ok: null }, { ok: 'oui' }, { erreur: 'réseau' }]) {
      await session({ maj_verifier: reponse }, { horloge: true });
      await allerA('Historique');
      await s.page.clock.runFor(6000);
      await attendreAppels(s, 'maj_verifier');
      await allerA('Paramètres');
      assert.equal(await bandeau().count(), 0);
      await s.fin();
      s = undefined;
    }
  });
});

describe('settings', () => {
  test('loading, then the model list when the status event arrives', async () => {
    await session({ etat_moteur: { ok: etatChargement } });
    await allerA('Paramètres');
    const section = s.page.locator('main section[aria-label="Modèle de détection local"]');
    await section.getByText('Préparation du modèle…').waitFor();
    s.harnais.pousser({ evenement: 'etat-moteur', donnees: etatPret });
    await section.getByText('ner7l_fp32 · 12 couches · créé le 30/09/2026').waitFor();
    await section.getByText('merovan-engine 7c1e9a2').waitFor();
    await section.getByText(etatPret.modele.empreinte).waitFor();
    await section.getByText('Empreinte recalculée au lancement, conforme au manifeste').waitFor();
    await s.page.getByText('VANTREL Desktop 0.1.1 · by DRAVIK').waitFor();
    await s.page.screenshot({ path: 'captures/parametres.png', fullPage: true });
  });

  test('a model without layers or date shows its name alone; a differing fingerprint', async () => {
    const etat = { ...etatPret, modele: { ...etatPret.modele, couches: null, cree_le: null }, modele_conforme: false };
    await session({ etat_moteur: { ok: etat } });
    await allerA('Paramètres');
    const dd = s.page.getByTestId('modele').locator('dd').first();
    assert.equal(await dd.textContent(), 'ner7l_fp32');
    await s.page.getByText('Empreinte différente du manifeste').waitFor();
  });

  test('the preference: shown on at first, the answer, a change sent at once', async () => {
    await session({ maj_preference: { ok: false }, maj_definir_preference: { erreur: 'base verrouillée' } });
    await allerA('Paramètres');
    const bascule = s.page.getByRole('switch', { name: 'Vérifier automatiquement les mises à jour' });
    await s.page.waitForFunction(() => document.querySelector('[role=switch]')?.getAttribute('aria-checked') === 'false');
    await bascule.click();
    assert.equal(await bascule.getAttribute('aria-checked'), 'true');
    const [appel] = await attendreAppels(s, 'maj_definir_preference');
    assert.deepEqual(appel.arguments, { active: true });
    await pause();
    assert.equal(await bascule.getAttribute('aria-checked'), 'true');
    await s.page.getByText(/fichier de version public sur maj\.vantrel\.fr/).waitFor();
  });

  test('"Vérifier maintenant": an update, none, a failure text, a failure without text', async () => {
    const cas = [
      [{ ok: maj }, 'VANTREL 0.2.0 est disponible.', true],
      [{ ok: null }, 'VANTREL 0.1.1 est à jour.', false],
      [{ erreur: 'Vérification impossible : délai dépassé' }, 'Vérification impossible : délai dépassé', false],
      [{ erreur: '' }, 'Vérification impossible.', false],
    ];
    let reponse;
    await session({ maj_verifier: () => reponse });
    await allerA('Paramètres');
    const reglages = s.page.getByTestId('reglages-maj');
    for (const [r, texte, installable] of cas) {
      reponse = r;
      await reglages.getByRole('button', { name: 'Vérifier maintenant' }).click();
      await reglages.getByTestId('statut-maj').getByText(texte, { exact: true }).waitFor();
      assert.equal(await reglages.getByRole('button', { name: 'Installer et redémarrer' }).count(), installable ? 1 : 0, texte);
    }
    const appels = appelsDe(s, 'maj_verifier').filter((a) => a.arguments.force === true);
    assert.equal(appels.length, cas.length);
  });

  test('a check that never answers leaves "Vérification…" and the page usable', async () => {
    await session({ maj_verifier: JAMAIS });
    await allerA('Paramètres');
    await s.page.getByRole('button', { name: 'Vérifier maintenant' }).click();
    await s.page.getByText('Vérification…').waitFor();
    await allerA('Historique');
  });

  test('installing from the settings reports its progress, then the failure', async () => {
    await session({
      maj_verifier: { ok: maj },
      maj_installer: installation([{ recus: 0, total: null }, { recus: 5, total: 10 }], { erreur: 'signature invalide' }),
    });
    await allerA('Paramètres');
    const reglages = s.page.getByTestId('reglages-maj');
    await reglages.getByRole('button', { name: 'Vérifier maintenant' }).click();
    await reglages.getByRole('button', { name: 'Installer et redémarrer' }).click();
    await reglages.getByText('signature invalide').waitFor();
  });
});

describe('history', () => {
  test('the journal: its rows, sizes, fingerprints and text-only content', async () => {
    const lignes = [
      envoi(0, { octets: 1023, statut: 'HTTP 502 '.repeat(40) }),
      envoi(1, { octets: 1536, route: '<img src=x onerror=alert(1)>' }),
      envoi(2, { octets: 1_048_576 }),
      ...Array.from({ length: 197 }, (_, i) => envoi(i + 3)),
    ];
    await session({ journal_envois: { ok: lignes } });
    await allerA('Historique');
    await s.page.getByRole('tab', { name: 'Journal des envois' }).click();
    const rangs = s.page.getByTestId('journal').locator('tbody tr');
    await rangs.first().waitFor();
    assert.equal(await rangs.count(), 200);
    const cellules = async (i) => rangs.nth(i).locator('td').allTextContents();
    const premiere = await cellules(0);
    assert.equal(premiere[2], '1023 o');
    assert.equal(premiere[3], '0123456789ab…');
    assert.equal(await rangs.nth(0).locator('td').nth(3).getAttribute('title'), empreinte);
    assert.equal((await cellules(1))[2], '1,5 Ko');
    assert.equal((await cellules(1))[1], '<img src=x onerror=alert(1)>');
    assert.equal((await cellules(2))[2], '1024,0 Ko');
    assert.equal(await s.page.locator('main img').count(), 0);
    assert.match(premiere[0], /^16 déc\., \d\d:\d\d$/);
    await s.page.screenshot({ path: 'captures/journal.png' });
  });

  test('"Chargement…" first, rows kept while a new call runs, the latest call wins', async () => {
    const liberer = [];
    await session({
      journal_envois: () => new Promise((ok) => liberer.push(ok)),
    });
    await allerA('Historique');
    const onglet = (nom) => s.page.getByRole('tab', { name: nom });
    await onglet('Journal des envois').click();
    await s.page.getByText('Chargement…').waitFor();
    liberer[0]({ ok: [envoi(0, { statut: 'premier' })] });
    await s.page.getByText('premier').waitFor();
    // Two further switches; the first of them answers last.
    await onglet('Conversations').click();
    await onglet('Journal des envois').click();
    await s.page.getByText('premier').waitFor();
    await onglet('Conversations').click();
    await onglet('Journal des envois').click();
    await attendreAppels(s, 'journal_envois', 3);
    liberer[2]({ ok: [envoi(0, { statut: 'troisième' })] });
    await s.page.getByText('troisième').waitFor();
    liberer[1]({ ok: [envoi(0, { statut: 'deuxième' })] });
    await pause(300);
    assert.equal(await s.page.getByText('deuxième').count(), 0);
    assert.equal(await s.page.getByText('troisième').count(), 1);
  });

  test('a failed or garbage answer shows the empty journal', async () => {
    for (const reponse of [{ erreur: 'base verrouillée' }, { ok: 'rien' }]) {
      await session({ journal_envois: reponse });
      await allerA('Historique');
      await s.page.getByRole('tab', { name: 'Journal des envois' }).click();
      await s.page.getByText("Aucun envoi pour l'instant : rien n'a quitté cet ordinateur.").waitFor();
      await s.fin();
      s = undefined;
    }
  });

  test('conversations tab first; a row opens its conversation', async () => {
    await session({});
    await allerA('Historique');
    assert.equal(await s.page.getByRole('tab', { name: 'Conversations' }).getAttribute('aria-selected'), 'true');
    const main = s.page.locator('main');
    await main.getByText('4 messages').waitFor();
    await main.getByText('1 message', { exact: false }).first().waitFor();
    await main.getByRole('button', { name: /Budget prévisionnel 2027/ }).click();
    await s.page.locator('main > section[aria-label="Interroger VANTREL"]').waitFor();
    assert.equal(await s.page.locator('main > section').getAttribute('data-conversation'), 'b'.repeat(32));
  });

  test('the documents page announces the feature', async () => {
    await session({});
    await allerA('Historique');
    await allerA('Documents');
    await s.page.getByText('Disponible dans une prochaine version.').waitFor();
  });
});
