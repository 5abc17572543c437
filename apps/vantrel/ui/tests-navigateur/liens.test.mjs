// Every anchor and address of the interface goes through one resolver: pages, native sign-in, the
// system browser or the publisher's web site. The window itself never navigates.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ouvrir } from './outils.mjs';
import { appelsDe, attendreAppels, ecranMontre, ouvrirAccueil, pause, scenarioAvec } from './aides.mjs';
import { siteEditeur } from '../outils/site-editeur.mjs';

/** What the sign-in answers next: a profile, or an error text. */
let connexion = { ok: null };

describe('link resolver', () => {
  let s;
  before(async () => {
    s = await ouvrir({ scenario: scenarioAvec({ compte_connexion: () => connexion }) });
    await ouvrirAccueil(s);
  });
  after(() => s?.fin());

  beforeEach(async () => {
    // Each row starts from the history page, with no error and a fresh call record.
    await s.page.getByRole('button', { name: 'Historique' }).first().click();
    await s.page.locator('main > section[aria-label="Historique"]').waitFor();
    s.harnais.appels.length = 0;
  });

  /** Clicks an anchor with this address, as content of any screen would hold it. */
  const cliquer = async (adresse) => {
    await s.page.evaluate((href) => {
      const a = document.createElement('a');
      a.href = href;
      a.textContent = 'lien';
      a.id = 'lien-essai';
      document.body.append(a);
    }, adresse);
    await s.page.locator('#lien-essai').click();
    await s.page.evaluate(() => document.getElementById('lien-essai')?.remove());
  };

  const requeteMontree = () =>
    s.page.evaluate(() => JSON.parse(document.querySelector('main > section')?.getAttribute('data-requete') ?? 'null'));
  const erreurMontree = async () =>
    (await s.page.getByRole('alert').count()) ? s.page.getByRole('alert').locator('p').textContent() : null;

  const lignes = [
    // [address, answer of the sign-in, expected calls, screen shown, its query, error shown]
    ['/connexion?screen=register', { ok: {} }, [['compte_connexion', { ecran: 'register' }]], 'Historique', null, null],
    ['/api/auth/forgot-password', { ok: {} }, [['compte_connexion', { ecran: 'reset_password' }]], 'Mon profil', {}, null],
    ['/api/auth/sign-in?invitation=abc', { ok: {} }, [['compte_connexion', { ecran: 'sign_in' }]], 'Invitation', { token: 'abc' }, null],
    ['/connexion?type=public', { ok: {} }, [['compte_connexion', { ecran: 'sign_in' }]], 'Créer mon organisation', { type: 'public' }, null],
    ['/connexion', { erreur: 'Connexion annulée.' }, [['compte_connexion', { ecran: 'sign_in' }]], 'Historique', null, null],
    [
      '/connexion',
      { erreur: "La connexion au compte VANTREL n'est pas configurée." },
      [['compte_connexion', { ecran: 'sign_in' }]],
      'Historique',
      null,
      "La connexion au compte VANTREL n'est pas configurée.",
    ],
    ['/profil/', null, [], 'Mon profil', {}, null],
    ['/accepter-invitation?token=f00d#haut', null, [], 'Invitation', { token: 'f00d' }, null],
    ['/inscription?type=associatif', null, [], 'Créer mon organisation', { type: 'associatif' }, null],
    ['/', null, [], null, null, null],
    ['/connexions', null, [['ouvrir_lien', { url: `${siteEditeur}/connexions` }]], 'Historique', null, null],
    ['/cgu', null, [['ouvrir_lien', { url: `${siteEditeur}/cgu` }]], 'Historique', null, null],
    ['/decouvrir?src=app#limites', null, [['ouvrir_lien', { url: `${siteEditeur}/decouvrir?src=app#limites` }]], 'Historique', null, null],
    ['https://www.legifrance.gouv.fr/loda', null, [['ouvrir_lien', { url: 'https://www.legifrance.gouv.fr/loda' }]], 'Historique', null, null],
    // refused by the native side: nothing is shown
    ['http://exemple.fr/', null, [['ouvrir_lien', { url: 'http://exemple.fr/' }]], 'Historique', null, null],
    // not an address of ours: neither opened nor shown
    ['mailto:accueil@exemple.fr', null, [], 'Historique', null, null],
    ['//autre-hote.fr/cgu', null, [], 'Historique', null, null],
  ];

  for (const [adresse, reponse, appels, ecran, requete, erreur] of lignes) {
    test(`${adresse}${reponse?.erreur ? ` (${reponse.erreur})` : ''}`, async () => {
      if (reponse) connexion = reponse;
      const depart = s.page.url();
      await cliquer(adresse);
      if (appels.length) await attendreAppels(s, appels.at(-1)[0]);
      // A sign-in that succeeds tells the root to read the account again.
      if (reponse && 'ok' in reponse) await attendreAppels(s, 'compte_etat');
      await pause();
      const recus = s.harnais.appels
        .filter((a) => a.commande === 'compte_connexion' || a.commande === 'ouvrir_lien')
        .map((a) => [a.commande, a.arguments]);
      assert.deepEqual(recus, appels);
      assert.equal(await ecranMontre(s), ecran);
      if (requete) assert.deepEqual(await requeteMontree(), requete);
      assert.equal(await erreurMontree(), erreur);
      if (reponse && 'erreur' in reponse) assert.equal(appelsDe(s, 'compte_etat').length, 0);
      assert.equal(s.page.url(), depart, 'the window navigated');
    });
  }

  test('an anchor to "#x" is left to the page', async () => {
    await cliquer('#preferences');
    await pause();
    assert.deepEqual(s.harnais.appels, []);
    assert.ok(s.page.url().endsWith('#preferences'));
    assert.equal(await ecranMontre(s), 'Historique');
  });

  test('a link a screen already handled is left alone', async () => {
    await s.page.evaluate(() => {
      const a = document.createElement('a');
      a.href = '/cgu';
      a.id = 'lien-essai';
      a.textContent = 'lien';
      a.addEventListener('click', (e) => e.preventDefault());
      document.body.append(a);
    });
    await s.page.locator('#lien-essai').click();
    await pause();
    assert.deepEqual(appelsDe(s, 'ouvrir_lien'), []);
  });

  test('a click inside an anchor counts, a middle click never opens it', async () => {
    const depart = s.page.url();
    await s.page.evaluate(() => {
      const a = document.createElement('a');
      a.href = '/cgv';
      a.id = 'lien-essai';
      a.innerHTML = '<span id="dedans">conditions</span>';
      document.body.append(a);
    });
    await s.page.locator('#dedans').click();
    await attendreAppels(s, 'ouvrir_lien');
    const annule = await s.page.evaluate(() => {
      const e = new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: 1 });
      document.getElementById('dedans').dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.equal(annule, true);
    assert.deepEqual(appelsDe(s, 'ouvrir_lien').map((a) => a.arguments.url), [`${siteEditeur}/cgv`]);
    assert.equal(s.page.url(), depart);
  });

  test('the profile menu links go through the resolver', async () => {
    await s.page.getByRole('button', { name: 'Menu du compte' }).click();
    await s.page.getByRole('menuitem', { name: 'Préférences email' }).click();
    await s.page.locator('main > section[aria-label="Mon profil"]').waitFor();
    assert.equal(await s.page.getByRole('menu').count(), 0);
    await s.page.getByRole('button', { name: 'Menu du compte' }).click();
    await s.page.getByRole('menuitem', { name: 'Applications connectées' }).click();
    await attendreAppels(s, 'ouvrir_lien');
    await pause();
    // the link handles its own click: the document's listener leaves it alone
    assert.deepEqual(appelsDe(s, 'ouvrir_lien').map((a) => a.arguments.url), [`${siteEditeur}/connexions`]);
  });
});
