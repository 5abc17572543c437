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
import { appelPage, appelsDe, attendreAppels, ecranMontre, ouvrirAccueil, pause, suivreLien } from './aides.mjs';
import { demarrerPasserelle } from './passerelle-factice.mjs';
import { demarrerServeurMaj, versionOfferte } from './serveur-maj-factice.mjs';
import { clientEssai, demarrerFournisseur, jetonAcces, profilEssai } from './fournisseur-factice.mjs';

const vraiPilote = process.env.VANTREL_PILOTE;
const raisonSaut = !vraiPilote
  ? 'VANTREL_PILOTE non défini : parcours contre le vrai pilote sauté'
  : !existsSync(vraiPilote)
    ? `pilote absent (${vraiPilote}) : parcours sauté`
    : false;
const exemple = fileURLToPath(new URL('../../exemples/compte-rendu.txt', import.meta.url));

/** Resolves once `condition()` holds, checking every 50 ms; fails after `delai` ms. */
async function attendreQue(condition, delai = 15_000) {
  const fin = Date.now() + delai;
  while (!condition()) {
    if (Date.now() > fin) throw new Error('condition jamais remplie');
    await pause(50);
  }
}

// The account replies the loopback gateway gives for two invitation links (read without a session):
// an HTML page, and a valid invitation padded to 5 MB.
const jetonIllisible = '0123456789abcdef0123';
const jetonVolumineux = 'fedcba9876543210fedc';
const annexe = 'x'.repeat(5 * 1024 * 1024);
const avecJeton = (requete, reponse, valeur) => {
  if (requete.headers.authorization !== `Bearer ${jetonAcces}`) return reponse.writeHead(401, { 'content-type': 'application/json' }).end('{"error":"not_authenticated"}');
  reponse.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(valeur));
};
const routesCompte = {
  'GET /orgs': (requete, reponse) => avecJeton(requete, reponse, { organizations: [{ id: 'o-1', name: 'Les Tilleuls' }] }),
  'GET /orgs/o-1': (requete, reponse) =>
    avecJeton(requete, reponse, {
      organization: { name: 'Les Tilleuls', type: 'associatif', status: 'acces_provisoire', siret: '', role: 'admin' },
      members: [
        { user_id: 'u1', display_name: 'Claire Martin 🌿', email: 'claire.martin@asso-exemple.fr', role: 'admin' },
        { user_id: 'u2', display_name: 'سارة بن علي', email: '', role: 'member' },
      ],
      invitations: [],
    }),
  [`GET /invitations/${jetonIllisible}`]: (_requete, reponse) =>
    reponse.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><p>Maintenance en cours</p>'),
  [`GET /invitations/${jetonVolumineux}`]: (_requete, reponse) =>
    reponse.writeHead(200, { 'content-type': 'application/json' }).end(
      JSON.stringify({
        invitation: { status: 'pending', expired: false, email: 'claire.martin@asso-exemple.fr', role: 'admin', organization_name: 'Les Tilleuls' },
        annexe,
      }),
    ),
};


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

// Settings, updates, the sending history and the account against the driver, in a private home, the
// driver aimed at a loopback update server, a loopback gateway (which also carries the account
// interface) and a loopback identity provider.
describe('reel, settings and history', { skip: raisonSaut }, () => {
  let s;
  let maison;
  let maj;
  let passerelle;
  let fournisseur;
  /** The driver's replies to the account calls, as the page received them. */
  const reponsesCompte = [];
  before(async () => {
    maison = mkdtempSync(join(tmpdir(), 'vantrel-reel-'));
    maj = await demarrerServeurMaj();
    passerelle = await demarrerPasserelle({ routes: routesCompte });
    fournisseur = await demarrerFournisseur();
    const args = ['--passerelle', passerelle.adresse, '--maj', maj.adresse];
    args.push('--oidc-emetteur', fournisseur.adresse, '--oidc-client', clientEssai, '--compte', passerelle.adresse);
    s = await ouvrir({ mode: 'reel', pilote: { commande: vraiPilote, args, env: maisonPrivee(maison) } });
    s.page.setDefaultTimeout(30_000);
    s.page.on('response', async (r) => {
      if (new URL(r.url()).pathname === '/compte_api') reponsesCompte.push(await r.json().catch(() => null));
    });
    await s.page.clock.install();
    await ouvrirAccueil(s);
  });
  after(async () => {
    await s?.fin();
    await maj?.fermer();
    await passerelle?.fermer();
    await fournisseur?.fermer();
    if (maison) rmSync(maison, { recursive: true, force: true });
  });
  const bouton = (nom) => s.page.getByRole('button', { name: nom, exact: true }).first();
  const allerA = async (nom) => {
    await bouton(nom).click();
    await s.page.locator(`main > section[aria-label="${nom}"]`).waitFor();
  };
  const statutMaj = () => s.page.getByTestId('reglages-maj').getByTestId('statut-maj');
  const attendreStatut = (motif) =>
    s.page.waitForFunction((m) => new RegExp(m).test(document.querySelector('[data-testid="statut-maj"]')?.textContent ?? ''), motif.source, { timeout: 60_000 });

  test("the settings list the engine's real model once it is ready", async () => {
    await allerA('Paramètres');
    const modele = s.page.getByTestId('modele').locator('dd').first();
    await s.page.waitForFunction(() => /^ner7l_fp32/.test(document.querySelector('[data-testid="modele"] dd')?.textContent ?? ''));
    assert.match(await modele.textContent(), /^ner7l_fp32/);
    await s.page.getByText('Empreinte recalculée au lancement, conforme au manifeste').waitFor();
  });

  test('leaving home: the automatic check reads the update server, which has nothing newer: no banner', async () => {
    await bouton('Accueil').click();
    await allerA('Historique');
    await s.page.clock.runFor(6000);
    const [appel] = await attendreAppels(s, 'maj_verifier', 1, 15_000);
    assert.deepEqual(appel.arguments, { force: false });
    await attendreQue(() => maj.recues.length === 1);
    assert.deepEqual(maj.recues, [{ methode: 'GET', cible: '/latest.json' }]);
    await pause(300);
    assert.equal(await s.page.getByTestId('bandeau-maj').count(), 0);
  });

  test('"Vérifier maintenant" shows the native failure when the update server fails', async () => {
    maj.regler('panne');
    await allerA('Paramètres');
    await s.page.getByTestId('reglages-maj').getByRole('button', { name: 'Vérifier maintenant' }).click();
    await attendreStatut(/^Vérification impossible/);
    assert.equal(await statutMaj().textContent(), 'Vérification impossible : le serveur de mise à jour a répondu 503');
    assert.equal(await s.page.getByTestId('reglages-maj').getByRole('button', { name: 'Installer et redémarrer' }).count(), 0);
  });

  test('forced check finding a newer version', async () => {
    maj.regler('nouvelle');
    await allerA('Paramètres');
    const reglages = s.page.getByTestId('reglages-maj');
    await reglages.getByRole('button', { name: 'Vérifier maintenant' }).click();
    await attendreStatut(/disponible/);
    assert.equal(await statutMaj().textContent(), `VANTREL ${versionOfferte} est disponible.`);
    await reglages.getByRole('button', { name: 'Installer et redémarrer' }).waitFor();
    const [, forcee] = appelsDe(s, 'maj_verifier');
    assert.deepEqual(forcee.arguments, { force: true });
  });

  test('the preference turned off is kept by the store, and the automatic check then asks the server nothing', async () => {
    await allerA('Paramètres');
    const bascule = s.page.getByRole('switch', { name: 'Vérifier automatiquement les mises à jour' });
    await s.page.waitForFunction(() => document.querySelector('[role=switch]')?.getAttribute('aria-checked') === 'true');
    await bascule.click();
    const [appel] = await attendreAppels(s, 'maj_definir_preference', 1, 15_000);
    assert.deepEqual(appel.arguments, { active: false });
    // A new page load reads the preference back from the store.
    await ouvrirAccueil(s);
    await allerA('Paramètres');
    await s.page.waitForFunction(() => document.querySelector('[role=switch]')?.getAttribute('aria-checked') === 'false');
    // The server now offers a newer version, yet leaving home neither asks it nor shows a banner.
    const demandes = maj.recues.length;
    const verifications = appelsDe(s, 'maj_verifier').length;
    await bouton('Accueil').click();
    await allerA('Historique');
    await s.page.clock.runFor(6000);
    await attendreAppels(s, 'maj_verifier', verifications + 1, 15_000);
    await pause(500);
    assert.equal(maj.recues.length, demandes);
    assert.equal(await s.page.getByTestId('bandeau-maj').count(), 0);
  });

  test('the journal of a store where nothing was sent is empty', async () => {
    await allerA('Historique');
    await s.page.getByRole('tab', { name: 'Journal des envois' }).click();
    await s.page.getByText("Aucun envoi pour l'instant : rien n'a quitté cet ordinateur.").waitFor();
    const [appel] = appelsDe(s, 'journal_envois');
    assert.ok(appel);
  });

  test('the journal row a real feedback wrote', async () => {
    const retour = await appelPage(s, 'assistant_retour', { verdict: 'useful', raison: null });
    assert.deepEqual(retour.ok, null, JSON.stringify(retour));
    const envoye = passerelle.recues.find((r) => r.cible === '/feedback');
    assert.deepEqual(JSON.parse(envoye.corps), { verdict: 'useful', reason: null });
    await ouvrirAccueil(s);
    await allerA('Historique');
    await s.page.getByRole('tab', { name: 'Journal des envois' }).click();
    const ligne = s.page.getByTestId('journal').locator('tbody tr');
    await ligne.first().waitFor();
    assert.equal(await ligne.count(), 1);
    const cellules = await ligne.locator('td').allTextContents();
    assert.match(cellules[1], /feedback/);
    assert.equal(cellules[2], `${Buffer.byteLength(envoye.corps)} o`);
    assert.match(cellules[3], /^[0-9a-f]{12}…$/);
    assert.equal(cellules[4], 'reçu');
  });

  test('an account reply that is not JSON reaches the page as a null body: the invitation is not found', async () => {
    await suivreLien(s, `/accepter-invitation?token=${jetonIllisible}`, 'Invitation');
    await s.page.getByText('Invitation introuvable ou lien invalide.').waitFor();
    assert.deepEqual(reponsesCompte.at(-1)?.ok, { statut: 200, corps: null });
    assert.ok(passerelle.recues.some((r) => r.cible === `/invitations/${jetonIllisible}`));
  });

  test('a 5 MB account reply is read whole and the invitation shown', async () => {
    await suivreLien(s, `/accepter-invitation?token=${jetonVolumineux}`, 'Invitation');
    await s.page
      .getByText("Vous êtes invité·e à rejoindre l'organisation Les Tilleuls en tant que administrateur (claire.martin@asso-exemple.fr).")
      .waitFor();
    const recu = reponsesCompte.at(-1)?.ok;
    assert.equal(recu?.statut, 200);
    assert.equal(recu.corps.annexe.length, annexe.length);
    // the page stays usable
    await allerA('Paramètres');
  });

  test('signed in through the provider, the organisation page lists the members the account server returns', async () => {
    const connexion = await appelPage(s, 'compte_connexion', { ecran: 'sign_in' });
    assert.deepEqual(connexion.ok, { sub: 'u1', email: profilEssai.email, emailVerified: true, name: profilEssai.name, picture: null });
    const echange = fournisseur.recues.find((r) => r.chemin === '/oidc/token');
    const formulaire = new URLSearchParams(echange.corps);
    assert.equal(formulaire.get('grant_type'), 'authorization_code');
    assert.equal(formulaire.get('code'), 'code-essai');
    assert.equal(formulaire.get('code_verifier').length, 64);
    await suivreLien(s, '/mon-organisation', 'Mon organisation');
    const membres = s.page.getByTestId('membres').locator('li');
    await membres.first().waitFor();
    assert.deepEqual(
      (await membres.allInnerTexts()).map((l) => l.replace(/\s+/g, ' ').trim()),
      ['Claire Martin 🌿 claire.martin@asso-exemple.fr Administrateur', 'سارة بن علي Membre'],
    );
    const lecture = passerelle.recues.find((r) => r.cible === '/orgs/o-1');
    assert.equal(lecture.entetes.authorization, `Bearer ${jetonAcces}`);
  });
});
