// The account pages in Chromium through the harness: each account-interface reply is recorded as
// the native side hands it over ({ statut, corps }).
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ouvrir } from './outils.mjs';
import { navigateurPartage } from './navigateur.mjs';
import { appelsDe, attendreAppels, ouvrirAccueil, pause, scenarioAvec, suivreLien } from './aides.mjs';
import { siteEditeur } from '../outils/site-editeur.mjs';

const membres = [
  { user_id: 'u1', display_name: 'Claire Martin 🌿', email: 'claire.martin@asso-exemple.fr', role: 'admin' },
  { user_id: 'u2', display_name: 'سارة بن علي', email: '', role: 'member' },
  { user_id: 'u3', display_name: '', email: 'paul@asso-exemple.fr', role: 'lecteur' },
  { user_id: 'u4', display_name: null, email: null, role: 'member' },
];
const detail = (champs = {}) => ({
  organization: { name: 'Les Tilleuls', type: 'associatif', status: 'acces_provisoire', siret: '', role: 'admin', ...champs },
  members: membres,
  invitations: [{ id: 'i1', email: 'nadia@asso-exemple.fr', role: 'admin' }],
});
const jeton = '0123456789abcdef0123';
const invitation = (champs = {}) => ({
  invitation: { status: 'pending', expired: false, email: 'claire.martin@asso-exemple.fr', role: 'admin', organization_name: 'Les Tilleuls', ...champs },
});

/** `compte_api` answering from a table "METHOD /path" → { statut, corps } or a function of the call. */
const compteApi = (table) => (args) => {
  const r = table[`${args.methode} ${args.chemin}`];
  if (r === undefined) return { ok: { statut: 404, corps: { error: 'not_found' } } };
  const v = typeof r === 'function' ? r(args) : r;
  return 'erreur' in v || 'ok' in v ? v : { ok: v };
};
const prefs = { statut: 200, corps: { preferences: { vantrel_updates: true, dravik_essms_news: false, autre: true } } };

let s;
let navigateur;
before(async () => {
  navigateur = await navigateurPartage();
});
const session = async (api, commandes = {}) => {
  s = await ouvrir({ scenario: scenarioAvec({ compte_api: compteApi(api), ...commandes }), partage: navigateur });
  await ouvrirAccueil(s);
  return s;
};
afterEach(async () => {
  await s?.fin();
  s = undefined;
});
after(() => navigateur?.fermer());

const aller = (adresse, titre) => suivreLien(s, adresse, titre);
const appelsApi = () => appelsDe(s, 'compte_api').map((a) => `${a.arguments.methode} ${a.arguments.chemin}`);

describe('profile', () => {
  test('signed in: informations, preferences sent whole at each tick', async () => {
    await session({ 'GET /me/email-preferences': prefs, 'PUT /me/email-preferences': { statut: 500, corps: null } });
    await aller('/profil', 'Mon profil');
    await s.page.getByText('claire.martin@asso-exemple.fr').waitFor();
    await s.page.getByText('Vérifié', { exact: true }).waitFor();
    const cases = s.page.locator('#preferences input[type=checkbox]');
    await cases.first().waitFor();
    await cases.nth(1).check();
    await cases.nth(0).uncheck();
    const puts = await attendreAppels(s, 'compte_api', 3);
    const envoyes = puts.filter((a) => a.arguments.methode === 'PUT').map((a) => a.arguments.corps);
    assert.deepEqual(envoyes, [
      { vantrel_updates: true, dravik_essms_news: true, autre: true },
      { vantrel_updates: false, dravik_essms_news: true, autre: true },
    ]);
    assert.equal(await cases.nth(0).isChecked(), false);
  });

  test('a connection without profile reads as signed out', async () => {
    await session({}, { compte_etat: { ok: { configure: true, connecte: true, profil: null } } });
    await aller('/profil', 'Mon profil');
    await s.page.getByText('Vous devez être connecté pour consulter votre profil.').waitFor();
    assert.deepEqual(appelsApi(), []);
  });

  test('deleting: a 500 keeps the error state; an ok goes home and re-reads the account', async () => {
    let statut = 500;
    await session({ 'GET /me/email-preferences': prefs, 'DELETE /me/account': () => ({ statut, corps: { error: 'x' } }) });
    await aller('/profil', 'Mon profil');
    await s.page.getByRole('button', { name: 'Supprimer le compte' }).click();
    await s.page.getByRole('button', { name: 'Supprimer définitivement' }).click();
    await s.page.getByText("La suppression n'a pas abouti. Réessayez dans un instant.").waitFor();
    assert.equal(await s.page.locator('main > section').getAttribute('aria-label'), 'Mon profil');
    statut = 200;
    const lectures = appelsDe(s, 'compte_etat').length;
    await s.page.getByRole('button', { name: 'Supprimer définitivement' }).click();
    await s.page.getByRole('heading', { name: /Votre espace de travail/ }).waitFor();
    await attendreAppels(s, 'compte_etat', lectures + 1);
  });

  test('the account event re-creates the page, which loads again', async () => {
    await session({ 'GET /me/email-preferences': prefs });
    await aller('/profil', 'Mon profil');
    await attendreAppels(s, 'compte_api', 1);
    await s.page.evaluate(() => window.dispatchEvent(new Event('vantrel:compte')));
    await attendreAppels(s, 'compte_api', 2);
  });
});

describe('organisation', () => {
  test('as administrator: detail, members, pending invitations, an invitation refused', async () => {
    await session({
      'GET /orgs': { statut: 200, corps: { organizations: [{ id: 'o-1', name: 'Les Tilleuls' }] } },
      'GET /orgs/o-1': { statut: 200, corps: detail() },
      'GET /me/email-preferences': prefs,
      'POST /orgs/o-1/invitations': { statut: 409, corps: { error: 'already_member' } },
    });
    await aller('/mon-organisation', 'Mon organisation');
    await s.page.getByText('Organisme gestionnaire · Accès provisoire · SIRET non renseigné').waitFor();
    await s.page.getByText('Votre rôle : Administrateur').waitFor();
    const lignes = await s.page.getByTestId('membres').locator('li').allInnerTexts();
    assert.deepEqual(
      lignes.map((l) => l.replace(/\s+/g, ' ').trim()),
      [
        'Claire Martin 🌿 claire.martin@asso-exemple.fr Administrateur',
        'سارة بن علي Membre',
        'paul@asso-exemple.fr lecteur',
        '— Membre',
      ],
    );
    await s.page.getByText('nadia@asso-exemple.fr · en attente · Administrateur').waitFor();
    await pause(400);
    await s.page.screenshot({ path: 'captures/organisation.png', fullPage: true });
    await s.page.getByPlaceholder('Email professionnel').fill('claire.martin@asso-exemple.fr');
    await s.page.getByRole('button', { name: 'Inviter', exact: true }).click();
    await s.page.getByText('Cette personne est déjà membre.').waitFor();
  });

  test('bulk invitation: each valid address once, in order, failures counted', async () => {
    await session({
      'GET /orgs': { statut: 200, corps: { organizations: [{ id: 'o-1', name: 'Les Tilleuls' }] } },
      'GET /orgs/o-1': { statut: 200, corps: detail() },
      'POST /orgs/o-1/invitations': (a) => (a.corps.email === 'b@c.fr' ? { statut: 400, corps: { error: 'email_invalid' } } : { statut: 201, corps: {} }),
    });
    await aller('/mon-organisation', 'Mon organisation');
    const zone = s.page.getByLabel(/Inviter plusieurs/);
    await zone.fill('motseul; x@sanspoint\n');
    await s.page.getByRole('button', { name: 'Inviter plusieurs' }).click();
    await s.page.getByText('Aucune adresse valide.').waitFor();
    await zone.fill('A@B.fr, b@c.fr;a@b.fr\nd@e.org');
    await s.page.selectOption('select[aria-label="Rôle"]', 'admin');
    await s.page.getByRole('button', { name: 'Inviter plusieurs' }).click();
    await s.page.getByText('2 invitation(s) envoyée(s), 1 échec(s).').waitFor();
    const envoyees = appelsDe(s, 'compte_api').filter((a) => a.arguments.methode === 'POST').map((a) => a.arguments.corps);
    assert.deepEqual(envoyees, [
      { email: 'a@b.fr', role: 'admin' },
      { email: 'b@c.fr', role: 'admin' },
      { email: 'd@e.org', role: 'admin' },
    ]);
    assert.equal(await zone.inputValue(), '');
  });

  test('signed out, several organisations, odd ids, 1,000 members, a member without role', async () => {
    await session({ 'GET /orgs': { statut: 401, corps: { error: 'not_authenticated' } } });
    await aller('/mon-organisation', 'Mon organisation');
    await s.page.getByText('Connectez-vous pour accéder à votre organisation.').waitFor();
    await s.fin();
    const mille = Array.from({ length: 1000 }, (_, i) => ({ display_name: `Membre ${i}`, email: `m${i}@x.fr`, role: 'member' }));
    await session({
      'GET /orgs': { statut: 200, corps: { organizations: [{ id: 'a', name: 'Première' }, { id: '../b', name: 'Seconde' }] } },
      'GET /orgs/a': { statut: 200, corps: { organization: { name: 'Première', role: 'member' } } },
      'GET /orgs/%2E%2E%2Fb': { statut: 200, corps: { ...detail({ name: 'Seconde', role: 'member' }), members: mille } },
    });
    await aller('/mon-organisation', 'Mon organisation');
    await s.page.getByText('Autre ·').waitFor();
    assert.equal(await s.page.getByText('Inviter un collègue').count(), 0);
    await s.page.getByRole('button', { name: 'Seconde' }).click();
    await s.page.getByText('Membre 999').waitFor();
    assert.ok(appelsApi().includes('GET /orgs/%2E%2E%2Fb'));
  });
});

describe('organisation creation', () => {
  const remplir = async () => {
    await s.page.getByLabel("Nom de l'organisation").fill('Les Tilleuls');
    await s.page.getByLabel('Prénom').fill('Claire');
    await s.page.getByLabel('Nom', { exact: true }).fill('Martin');
    await s.page.getByLabel('Fonction').fill('Directrice');
  };
  const creer = () => s.page.getByRole('button', { name: 'Créer mon accès' }).click();

  test('no type: a choice; the checks in order; the exact body; the upload failure line', async () => {
    await session(
      { 'POST /orgs': { statut: 201, corps: { organization: { id: 'o-9' } } } },
      { compte_document: { ok: { statut: 500, corps: null } } },
    );
    await aller('/onboarding', 'Créer mon organisation');
    await s.page.getByRole('button', { name: 'Organisme gestionnaire' }).click();
    await s.page.getByRole('heading', { name: 'Organisme gestionnaire' }).waitFor();
    await remplir();
    await s.page.getByLabel('Email professionnel').fill('claire@asso.fr');
    await creer();
    await s.page.getByText("Vous devez accepter la déclaration sur l'honneur.").waitFor();
    await s.page.getByLabel(/Je certifie sur l'honneur/).check();
    await creer();
    await s.page.getByText("Vous devez accepter les conditions générales d'utilisation.").waitFor();
    await s.page.getByLabel(/J'accepte les/).check();
    await creer();
    await s.page.getByText("Ajoutez l'arrêté d'autorisation, ou engagez-vous à le fournir sous 15 jours.").waitFor();
    assert.deepEqual(appelsApi(), []);
    await s.page.getByLabel("Arrêté d'autorisation", { exact: true }).setInputFiles({ name: 'arrete.bin', mimeType: '', buffer: Buffer.from([0, 255, 7]) });
    await s.page.getByRole('button', { name: 'Asile', exact: true }).click();
    await s.page.getByRole('button', { name: 'Handicap', exact: true }).click();
    await creer();
    await s.page.getByText('Votre accès à VANTREL est actif.').waitFor();
    await s.page.getByText("Le dépôt de l'arrêté n'a pas abouti.", { exact: false }).waitFor();
    const [appel] = appelsDe(s, 'compte_api');
    assert.equal(
      JSON.stringify(appel.arguments.corps),
      '{"name":"Les Tilleuls","type":"associatif","honorDeclarationVersion":"v1-2026-08","sectors":["Asile","Handicap"],' +
        '"contact":{"firstName":"Claire","lastName":"Martin","role":"Directrice","email":"claire@asso.fr"},"acceptCgu":true,"cguVersion":"1.0-2026-09-15"}',
    );
    const [depot] = appelsDe(s, 'compte_document');
    assert.deepEqual(depot.arguments, { organisation: 'o-9', nom: 'arrete.bin', mime: 'application/octet-stream', octets: [0, 255, 7] });
  });

  test('refusals: 401 signs in with the type; each error code its message; links open outside', async () => {
    let reponse = { statut: 401, corps: { error: 'not_authenticated' } };
    await session({ 'POST /orgs': () => reponse }, { compte_connexion: { erreur: 'Connexion annulée.' } });
    await aller('/onboarding?type=public', 'Créer mon organisation');
    await remplir();
    await s.page.getByLabel(/Je certifie/).check();
    await s.page.getByLabel(/J'accepte les/).check();
    await creer();
    const [connexion] = await attendreAppels(s, 'compte_connexion');
    assert.deepEqual(connexion.arguments, { ecran: 'sign_in' });
    for (const [error, texte] of [
      ['email_not_professional', "L'accès automatique réservé aux associations nécessite une adresse professionnelle."],
      ['email_required', /adresse email/],
      ['email_not_verified', /Vérifiez d'abord votre adresse email/],
      ['autre', 'Création impossible. Réessayez.'],
    ]) {
      reponse = { statut: 422, corps: { error } };
      await creer();
      await s.page.getByRole('alert').getByText(texte).waitFor();
    }
    await s.page.getByRole('link', { name: "conditions générales d'utilisation" }).click();
    await s.page.getByRole('link', { name: "annexe d'accès applicable" }).click();
    const ouverts = (await attendreAppels(s, 'ouvrir_lien', 2)).map((a) => a.arguments.url);
    assert.deepEqual(ouverts, [`${siteEditeur}/cgu`, `${siteEditeur}/acces-organismes-publics`]);
    assert.equal(s.contexte.pages().length, 1);
  });
});

describe('invitation', () => {
  test('signed in and ready: accepted by itself, once', async () => {
    await session({
      [`GET /invitations/${jeton}`]: { statut: 200, corps: invitation() },
      'POST /invitations/accept': { statut: 200, corps: {} },
    });
    await aller(`/accepter-invitation?token=${jeton}`, 'Invitation');
    await s.page.getByText('Vous avez rejoint Les Tilleuls.').waitFor();
    await pause();
    const acceptations = appelsDe(s, 'compte_api').filter((a) => a.arguments.chemin === '/invitations/accept');
    assert.equal(acceptations.length, 1);
    assert.deepEqual(acceptations[0].arguments.corps, { token: jeton });
  });

  test('signed out: the sign-in button, never an acceptance', async () => {
    await session(
      { [`GET /invitations/${jeton}`]: { statut: 200, corps: invitation() } },
      { compte_etat: { ok: { configure: true, connecte: false, profil: null } }, compte_connexion: { erreur: 'Connexion annulée.' } },
    );
    await aller(`/accepter-invitation?token=${jeton}`, 'Invitation');
    await s.page
      .getByText("Vous êtes invité·e à rejoindre l'organisation Les Tilleuls en tant que administrateur (claire.martin@asso-exemple.fr).")
      .waitFor();
    await pause(400);
    await s.page.screenshot({ path: 'captures/invitation.png' });
    await s.page.getByRole('button', { name: 'Se connecter pour accepter' }).click();
    const [connexion] = await attendreAppels(s, 'compte_connexion');
    assert.deepEqual(connexion.arguments, { ecran: 'sign_in' });
    assert.equal(appelsApi().filter((c) => c === 'POST /invitations/accept').length, 0);
  });

  test('the acceptance answers: 403, 409, 410, other; 401 leads to sign-in', async () => {
    let statut;
    await session(
      { [`GET /invitations/${jeton}`]: { statut: 200, corps: invitation() }, 'POST /invitations/accept': () => ({ statut, corps: {} }) },
      { compte_connexion: { erreur: 'Connexion annulée.' } },
    );
    for (const [code, texte] of [
      [403, "Cette invitation est destinée à claire.martin@asso-exemple.fr. Connectez-vous avec cette adresse pour l'accepter."],
      [409, 'Cette invitation a déjà été acceptée.'],
      [410, "Cette invitation a expiré. Demandez à l'administrateur de l'organisation de la renvoyer."],
      [500, 'Invitation introuvable ou lien invalide.'],
    ]) {
      statut = code;
      await aller(`/accepter-invitation?token=${jeton}&n=${code}`, 'Invitation');
      await s.page.getByText(texte).waitFor();
    }
    statut = 401;
    await aller(`/accepter-invitation?token=${jeton}&n=401`, 'Invitation');
    const [connexion] = await attendreAppels(s, 'compte_connexion');
    assert.deepEqual(connexion.arguments, { ecran: 'sign_in' });
  });

  test('invitation statuses read from the invitation', async () => {
    let corps;
    await session({ [`GET /invitations/${jeton}`]: () => ({ statut: 200, corps }) });
    for (const [inv, texte] of [
      [invitation({ expired: true }), 'Cette invitation a expiré.'],
      [invitation({ status: 'accepted' }), 'Cette invitation a déjà été acceptée.'],
      [{}, 'Invitation introuvable ou lien invalide.'],
    ]) {
      corps = inv;
      await aller(`/accepter-invitation?token=${jeton}&t=${texte.length}`, 'Invitation');
      await s.page.getByText(texte, { exact: false }).waitFor();
    }
    await aller('/accepter-invitation?token=a%2F..%2Fb', 'Invitation');
    await s.page.getByText('Invitation introuvable ou lien invalide.').waitFor();
    assert.ok(appelsApi().includes('GET /invitations/a%2F%2E%2E%2Fb'));
  });

  test('the link page: an upper-case link opens its invitation; 15 digits do not', async () => {
    await session(
      { [`GET /invitations/${jeton.toUpperCase()}`]: { statut: 200, corps: invitation({ role: 'member' }) } },
      { compte_etat: { ok: { configure: true, connecte: false, profil: null } } },
    );
    await aller('/accepter-invitation', 'Invitation');
    const champ = s.page.getByLabel("Lien d'invitation");
    const ouvrirInv = s.page.getByRole('button', { name: "Ouvrir l'invitation" });
    await champ.fill('0123456789abcde');
    assert.equal(await ouvrirInv.isDisabled(), true);
    await champ.fill(`  https://www.vantrel.fr/accepter-invitation?token=${jeton.toUpperCase()}  `);
    await ouvrirInv.click();
    await s.page.getByText('en tant que membre', { exact: false }).waitFor();
  });

  test('the password page signs in at the reset screen', async () => {
    await session({}, { compte_connexion: { erreur: 'Connexion annulée.' } });
    await aller('/mot-de-passe-oublie', 'Mot de passe');
    await s.page.getByRole('button', { name: 'Réinitialiser mon mot de passe' }).click();
    const [appel] = await attendreAppels(s, 'compte_connexion');
    assert.deepEqual(appel.arguments, { ecran: 'reset_password' });
  });
});

describe('answers that arrive after their page is gone', () => {
  /** `compte_api` from `table`, the calls named `retenu` held until the test releases them, in order. */
  const avecRetenue = (table, retenu) => {
    const liberer = [];
    const api = (args) =>
      `${args.methode} ${args.chemin}` === retenu ? new Promise((ok) => liberer.push(ok)) : compteApi(table)(args);
    return { liberer, api };
  };
  const orgs = { 'GET /orgs': { statut: 200, corps: { organizations: [{ id: 'o-1', name: 'Les Tilleuls' }] } }, 'GET /orgs/o-1': { statut: 200, corps: detail() } };

  test('a deletion answered ok after the profile page was left moves nobody', async () => {
    const { liberer, api } = avecRetenue({ 'GET /me/email-preferences': prefs, ...orgs }, 'DELETE /me/account');
    s = await ouvrir({ scenario: scenarioAvec({ compte_api: api }), partage: navigateur });
    await ouvrirAccueil(s);
    await aller('/profil', 'Mon profil');
    await s.page.getByRole('button', { name: 'Supprimer le compte' }).click();
    await s.page.getByRole('button', { name: 'Supprimer définitivement' }).click();
    await s.page.getByRole('button', { name: 'Suppression…' }).waitFor();
    while (liberer.length === 0) await pause(20);
    await aller('/mon-organisation', 'Mon organisation');
    liberer[0]({ ok: { statut: 200, corps: { url: '/' } } });
    await pause(400);
    assert.equal(await s.page.locator('main > section').getAttribute('aria-label'), 'Mon organisation');
  });

  test('a bulk invitation left half-way sends no further invitation', async () => {
    const { liberer, api } = avecRetenue({ 'GET /me/email-preferences': prefs, ...orgs }, 'POST /orgs/o-1/invitations');
    s = await ouvrir({ scenario: scenarioAvec({ compte_api: api }), partage: navigateur });
    await ouvrirAccueil(s);
    await aller('/mon-organisation', 'Mon organisation');
    await s.page.getByLabel(/Inviter plusieurs/).fill('a@b.fr, c@d.fr, e@f.fr');
    await s.page.getByRole('button', { name: 'Inviter plusieurs' }).click();
    while (liberer.length === 0) await pause(20);
    await aller('/profil', 'Mon profil');
    liberer[0]({ ok: { statut: 201, corps: {} } });
    await pause(400);
    const invitations = appelsDe(s, 'compte_api').filter((a) => a.arguments.methode === 'POST');
    assert.deepEqual(invitations.map((a) => a.arguments.corps.email), ['a@b.fr']);
  });
});
