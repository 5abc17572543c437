// The home page, the profile menu and the conversation dates, in Chromium through the harness.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ouvrir } from './outils.mjs';
import { appelsDe, attendreAppels, ecranMontre, ouvrirAccueil, pause, scenarioAvec } from './aides.mjs';
import { connecte, deconnecte, etatChargement, etatPret, profilClaire } from '../harnais/scenarios/coquille.mjs';

const attendre = (ms) => new Promise((ok) => setTimeout(ok, ms));
const filtresDocuments = [{ nom: 'Documents', extensions: ['txt', 'docx', 'pdf'] }];

describe('home page', () => {
  let s;
  let etat = etatChargement;
  let dialogue = null;
  before(async () => {
    s = await ouvrir({
      scenario: scenarioAvec({ etat_moteur: () => ({ ok: etat }), _dialogue_ouvrir: () => ({ ok: dialogue }) }),
    });
  });
  after(() => s?.fin());

  const champ = () => s.page.getByLabel('Question ou texte');
  const proteger = () => s.page.getByTestId('action-proteger');
  const envoyer = () => s.page.getByRole('button', { name: 'Interroger VANTREL', exact: true });
  const questionDonnee = () => s.page.locator('main > section[aria-label="Interroger VANTREL"]').getAttribute('data-question');
  /** The question the conversation screen asked (prepared), trimmed as it asks it. */
  const questionPosee = async () => (await attendreAppels(s, 'assistant_preparer'))[0].arguments.question;
  /** The conversation screen shows and asks nothing. */
  const rienPose = async () => {
    await s.page.locator('main > section[aria-label="Interroger VANTREL"]').waitFor();
    await pause();
    assert.deepEqual(appelsDe(s, 'assistant_preparer'), []);
  };
  const recharger = async () => {
    s.harnais.appels.length = 0;
    await ouvrirAccueil(s);
  };

  test('while the engine loads, protecting and attaching are off; asking is not', async () => {
    etat = etatChargement;
    await recharger();
    assert.equal(await proteger().isDisabled(), true);
    assert.equal(await s.page.getByRole('button', { name: 'Joindre un document' }).isDisabled(), true);
    assert.equal(await s.page.getByText('Préparation du modèle local…').count(), 1);
    await s.page.getByTestId('action-interroger').click();
    assert.equal(await questionDonnee(), '');
  });

  test('"Protéger" sends the typed text untrimmed', async () => {
    etat = etatPret;
    await recharger();
    await s.page.getByText('Traitement sur votre ordinateur').waitFor();
    const texte = '  Mme Durand habite 3 rue des Lilas.\n';
    await champ().fill(texte);
    await proteger().click();
    const [appel] = await attendreAppels(s, 'pseudonymiser_texte');
    assert.deepEqual(appel.arguments, { texte });
    assert.equal(await ecranMontre(s), 'Protection des données');
  });

  test('"Protéger" with a blank text, and the paper clip, open the file dialog', async () => {
    etat = etatPret;
    for (const [contenu, bouton] of [
      ['', () => proteger()],
      [' \n ', () => proteger()],
      ['une question', () => s.page.getByRole('button', { name: 'Joindre un document' })],
    ]) {
      await recharger();
      await s.page.getByText('Traitement sur votre ordinateur').waitFor();
      await champ().fill(contenu);
      dialogue = null;
      await (await bouton()).click();
      const [ouvrirDialogue] = await attendreAppels(s, '_dialogue_ouvrir');
      assert.deepEqual(ouvrirDialogue.arguments, { titre: null, filtres: filtresDocuments });
      await pause();
      assert.equal(await ecranMontre(s), null, 'no file chosen: the home page stays');
      dialogue = '/home/claire/Documents/synthèse.docx';
      await (await bouton()).click();
      const [fichier] = await attendreAppels(s, 'pseudonymiser_fichier');
      assert.deepEqual(fichier.arguments, { chemin: dialogue });
      assert.deepEqual(appelsDe(s, 'pseudonymiser_texte'), []);
    }
  });

  test('asking: the send button needs a text, the action asks even an empty one', async () => {
    etat = etatPret;
    await recharger();
    for (const contenu of ['', '   \n']) {
      await champ().fill(contenu);
      assert.equal(await envoyer().isDisabled(), true);
      await champ().press('Enter');
      assert.equal(await ecranMontre(s), null);
    }
    await champ().fill('');
    await s.page.getByTestId('action-interroger').click();
    await rienPose();

    await recharger();
    await champ().fill('  Quel délai pour un PPA ?');
    await champ().press('Shift+Enter');
    assert.equal(await champ().inputValue(), '  Quel délai pour un PPA ?\n');
    await champ().press('Enter');
    assert.equal(await questionPosee(), 'Quel délai pour un PPA ?');

    await recharger();
    await champ().fill(' Et en EHPAD ? ');
    await envoyer().click();
    assert.equal(await questionPosee(), 'Et en EHPAD ?');
  });

  test('each suggested question is asked as it reads', async () => {
    const questions = [
      'Quelle est la réglementation sur le projet personnalisé ?',
      'Comment construire un budget prévisionnel ?',
      'Quelles sont les aides disponibles pour les jeunes en situation de handicap ?',
    ];
    await recharger();
    const boutons = s.page.locator('li > button');
    assert.deepEqual(await boutons.allTextContents(), questions);
    await boutons.nth(1).click();
    assert.equal(await questionPosee(), questions[1]);
  });

  test('the header goes to the history and the settings; the footer names the publisher', async () => {
    await recharger();
    assert.equal(await s.page.getByRole('img', { name: 'DRAVIK' }).count(), 1);
    await s.page.getByRole('button', { name: 'Paramètres' }).click();
    assert.equal(await ecranMontre(s), 'Paramètres');
    await s.page.getByRole('button', { name: 'Accueil', exact: true }).first().click();
    await s.page.getByRole('button', { name: 'Historique' }).click();
    assert.equal(await ecranMontre(s), 'Historique');
  });
});

describe('profile menu', () => {
  let s;
  let compte = connecte();
  let sortie = { ok: null };
  before(async () => {
    s = await ouvrir({
      scenario: scenarioAvec({
        compte_etat: () => ({ ok: compte }),
        compte_deconnexion: async () => {
          await attendre(300);
          return sortie;
        },
      }),
    });
  });
  after(() => s?.fin());

  const bouton = (nom) => s.page.getByRole('button', { name: nom });

  test('the button shows the initial of the trimmed name, else of the e-mail, else a person', async () => {
    for (const [profil, libelle, initiale, nom] of [
      [profilClaire, 'Menu du compte', 'C', 'claire Martin'],
      [{ ...profilClaire, name: '   ', email: 'élise.roy@exemple.fr' }, 'Menu du compte', 'É', 'élise.roy@exemple.fr'],
      [{ ...profilClaire, name: null, email: null }, 'Menu du compte', '', 'Mon compte'],
      [null, 'Se connecter', '', 'Non connecté'],
    ]) {
      compte = profil ? connecte(profil) : deconnecte;
      await ouvrirAccueil(s);
      await bouton(libelle).waitFor();
      assert.equal((await bouton(libelle).textContent()).trim(), initiale);
      assert.equal(await bouton(libelle).locator('[data-icone="personne"]').count(), initiale ? 0 : 1);
      await s.page.getByRole('button', { name: 'Historique' }).click();
      assert.equal(await s.page.getByTestId('nom-compte').textContent(), nom);
    }
  });

  test('signed out: sign in or create an account; a press outside closes the menu', async () => {
    compte = deconnecte;
    await ouvrirAccueil(s);
    await bouton('Se connecter').click();
    assert.deepEqual(await s.page.getByRole('menuitem').allTextContents(), ['Se connecter', 'Créer un compte']);
    assert.deepEqual(await s.page.getByRole('menuitem').evaluateAll((a) => a.map((e) => e.getAttribute('href'))), [
      '/connexion',
      '/inscription',
    ]);
    await s.page.mouse.click(640, 600);
    assert.equal(await s.page.getByRole('menu').count(), 0);
    await bouton('Se connecter').click();
    await s.page.getByRole('menuitem', { name: 'Créer un compte' }).click();
    await s.page.locator('main > section[aria-label="Créer mon organisation"]').waitFor();
    assert.equal(await s.page.getByRole('menu').count(), 0);
  });

  test('signed in: the entries, in order', async () => {
    compte = connecte();
    await ouvrirAccueil(s);
    await bouton('Menu du compte').click();
    const menu = s.page.getByRole('menu');
    assert.equal(await menu.locator('p').textContent(), 'claire Martin');
    assert.deepEqual(await menu.getByRole('menuitem').allTextContents(), [
      'Mon profil',
      'Mon organisation',
      'Applications connectées',
      'Préférences email',
      'Se déconnecter',
    ]);
  });

  for (const [cas, reponse, relu] of [
    ['succeeds', { ok: null }, true],
    ['fails', { erreur: 'base : verrouillée' }, false],
  ]) {
    test(`sign-out that ${cas} leaves for the home page`, async () => {
      compte = connecte();
      sortie = reponse;
      await ouvrirAccueil(s);
      await s.page.getByRole('button', { name: 'Historique' }).click();
      s.harnais.appels.length = 0;
      await bouton('Menu du compte').click();
      const item = s.page.getByRole('menuitem', { name: 'Se déconnecter' });
      await item.click();
      await attendreAppels(s, 'compte_deconnexion');
      assert.equal(await item.isDisabled(), true);
      await s.page.getByRole('heading', { name: /Votre espace de travail/ }).waitFor();
      await pause();
      assert.equal(appelsDe(s, 'compte_deconnexion').length, 1);
      // a sign-out that went through makes the root read the account again
      assert.equal(appelsDe(s, 'compte_etat').length, relu ? 1 : 0);
      assert.equal(await s.page.getByRole('alert').count(), 0);
    });
  }
});

describe('conversation dates', () => {
  let s;
  let liste = [];
  before(async () => {
    s = await ouvrir({
      scenario: scenarioAvec({ conversations_lister: () => ({ ok: liste }) }),
      contexte: { timezoneId: 'Europe/Paris', locale: 'fr-FR' },
    });
  });
  after(() => s?.fin());

  const lignes = [
    // [now, modified, messages, label]
    ['2026-12-16T00:01:00+01:00', '2026-12-15T23:59:00+01:00', 1, 'Hier · 1 message'],
    ['2026-12-16T00:01:00+01:00', '2026-12-16T00:00:00+01:00', 2, "Aujourd'hui · 2 messages"],
    ['2026-12-16T00:01:00+01:00', '2026-12-16T09:00:00+01:00', 0, "Aujourd'hui · 0 message"],
    ['2026-12-16T00:01:00+01:00', '2026-12-10T00:00:00+01:00', 3, 'Il y a 6 jours · 3 messages'],
    ['2026-12-16T00:01:00+01:00', '2026-12-09T23:59:00+01:00', 1, '9 déc. · 1 message'],
    // a week across the clock change of 25 October
    ['2026-10-27T00:30:00+01:00', '2026-10-20T23:30:00+02:00', 5, '20 oct. · 5 messages'],
    ['2026-10-27T00:30:00+01:00', '2026-10-21T00:10:00+02:00', 5, 'Il y a 6 jours · 5 messages'],
    ['2026-10-27T00:30:00+01:00', '2026-10-26T01:00:00+01:00', 5, 'Hier · 5 messages'],
  ];

  for (const maintenant of new Set(lignes.map((l) => l[0]))) {
    test(`seen at ${maintenant}`, async () => {
      const cas = lignes.filter((l) => l[0] === maintenant);
      liste = cas.map(([, modifie, messages], i) => ({
        id: String(i).padStart(32, '0'),
        titre: `Conversation ${i}`,
        modifie_le: Date.parse(modifie),
        messages,
      }));
      await s.page.clock.setFixedTime(new Date(maintenant));
      await ouvrirAccueil(s);
      await s.page.getByRole('button', { name: 'Historique' }).click();
      const items = s.page.getByTestId('liste-conversations').locator('li button:first-child > span > span:last-child');
      assert.deepEqual(await items.allTextContents(), cas.map((l) => l[3]));
    });
  }
});

describe('layout', () => {
  let s;
  before(async () => {
    s = await ouvrir({ scenario: scenarioAvec({}) });
  });
  after(() => s?.fin());

  test('home and sidebar layouts at the window sizes, with their screenshots', async () => {
    const captures = fileURLToPath(new URL('../captures', import.meta.url));
    mkdirSync(captures, { recursive: true });
    await ouvrirAccueil(s);
    await s.page.getByText('Traitement sur votre ordinateur').waitFor();
    const marque = s.page.getByRole('img', { name: 'VANTREL' }).nth(1);
    assert.equal(await marque.isVisible(), true);
    assert.ok((await s.page.locator('main').boundingBox()).width <= 56 * 16);
    await s.page.screenshot({ path: `${captures}/accueil.png` });
    // at the smallest window the still mark gives its room to the composer
    await s.page.setViewportSize({ width: 1080, height: 700 });
    assert.equal(await marque.isVisible(), false);
    assert.equal(await s.page.getByRole('button', { name: 'Interroger VANTREL', exact: true }).isVisible(), true);
    await s.page.setViewportSize({ width: 1280, height: 840 });

    await s.page.getByRole('button', { name: 'Historique' }).click();
    const barre = s.page.getByTestId('liste-conversations');
    await barre.getByText('Aides pour un jeune en situation de handicap').waitFor();
    assert.equal(Math.round((await s.page.locator('aside').boundingBox()).width), 17 * 16);
    await barre.getByRole('listitem').filter({ hasText: 'Budget' }).hover();
    await s.page.screenshot({ path: `${captures}/barre.png` });
  });
});
