// The root of the interface in Chromium through the harness: engine status, drops, conversations and
// their deletion, and what the page does when the native side answers badly or not at all.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ouvrir } from './outils.mjs';
import { navigateurPartage } from './navigateur.mjs';
import { appelsDe, attendreAppels, deposer, ecranMontre, ouvrirAccueil, pause, scenarioAvec } from './aides.mjs';
import { JAMAIS } from '../harnais/serveur.mjs';
import {
  documentDe,
  etatChargement,
  etatErreur,
  etatPret,
  resultat,
  troisConversations,
} from '../harnais/scenarios/coquille.mjs';

const attendre = (ms) => new Promise((ok) => setTimeout(ok, ms));
const texteFormats = 'Formats acceptés : PDF, Word (.docx) et texte (.txt).';

let s;
let navigateur;
before(async () => {
  navigateur = await navigateurPartage();
});
const session = async (commandes) => {
  s = await ouvrir({ scenario: scenarioAvec(commandes), partage: navigateur });
  return s;
};
afterEach(async () => {
  await s?.fin();
  s = undefined;
});
after(() => navigateur?.fermer());

const badgeMoteur = () => s.page.getByTestId('badges').locator('[data-ton]').first();
const allerA = async (nom) => {
  await s.page.getByRole('button', { name: nom, exact: true }).first().click();
  await s.page.locator(`main > section[aria-label="${nom}"]`).waitFor();
};

describe('engine status', () => {
  test('an answer, then the event: the sidebar badge follows without reload', async () => {
    await session({ etat_moteur: { ok: etatChargement } });
    await ouvrirAccueil(s);
    await allerA('Historique');
    await s.page.getByText('Préparation du modèle…').waitFor();
    assert.equal(await badgeMoteur().getAttribute('data-ton'), 'future');
    assert.equal(await s.page.getByText('VANTREL Desktop v0.1.1').count(), 1);
    s.harnais.pousser({ evenement: 'etat-moteur', donnees: etatPret });
    await s.page.getByText('Modèle chargé').waitFor();
    assert.equal(await badgeMoteur().getAttribute('data-ton'), 'available');
    assert.equal(await appelsDe(s, 'etat_moteur').length, 1);
  });

  test('the event, then the answer: the later one wins', async () => {
    await session({
      etat_moteur: async () => {
        await s.harnais.attendreFlux();
        s.harnais.pousser({ evenement: 'etat-moteur', donnees: etatErreur });
        return { ok: etatPret };
      },
    });
    await ouvrirAccueil(s);
    await s.page.getByText('Traitement sur votre ordinateur').waitFor();
    assert.equal(await s.page.getByTestId('action-proteger').isEnabled(), true);
    await allerA('Historique');
    assert.equal(await s.page.getByText('Modèle chargé').count(), 1);
  });

  test('the ready event, then an answer read while loading: ready stays', async () => {
    // In the window the answer and the event travel apart, so the answer can come second.
    for (const final of [etatPret, etatErreur]) {
      await session({
        etat_moteur: async () => {
          await s.harnais.attendreFlux();
          s.harnais.pousser({ evenement: 'etat-moteur', donnees: final });
          return { ok: etatChargement };
        },
      });
      await ouvrirAccueil(s);
      await attendreAppels(s, 'etat_moteur', 1);
      await allerA('Historique');
      await s.page.getByText(final === etatPret ? 'Modèle chargé' : 'Modèle indisponible').waitFor();
      await attendre(300);
      assert.equal(await s.page.getByText('Préparation du modèle…').count(), 0);
      await s.fin();
      s = undefined;
    }
  });

  test('a failed load shows the model unavailable and keeps protection off', async () => {
    await session({ etat_moteur: { ok: etatErreur } });
    await ouvrirAccueil(s);
    await allerA('Paramètres');
    await s.page.getByText('Modèle indisponible').waitFor();
    assert.equal(await badgeMoteur().getAttribute('data-ton'), 'current');
    await s.page.getByRole('button', { name: 'Accueil', exact: true }).first().click();
    assert.equal(await s.page.getByTestId('action-proteger').isDisabled(), true);
  });

  test('a status missing members, or a garbage event, reads as loading', async () => {
    const { modele: _, ...sansModele } = etatPret;
    await session({ etat_moteur: { ok: etatPret } });
    await ouvrirAccueil(s);
    await allerA('Historique');
    await s.page.getByText('Modèle chargé').waitFor();
    for (const donnees of [sansModele, { statut: 'pret' }, 'prêt', 42, null, [etatPret]]) {
      s.harnais.pousser({ evenement: 'etat-moteur', donnees: etatPret });
      await s.page.getByText('Modèle chargé').waitFor();
      s.harnais.pousser({ evenement: 'etat-moteur', donnees });
      await s.page.getByText('Préparation du modèle…').waitFor();
    }
    await s.page.getByRole('button', { name: 'Accueil', exact: true }).first().click();
    assert.equal(await s.page.getByTestId('action-proteger').isDisabled(), true);
  });

  test('no status yet: the version reads "…"', async () => {
    await session({ etat_moteur: JAMAIS });
    await ouvrirAccueil(s);
    await allerA('Historique');
    await s.page.getByText('VANTREL Desktop v…').waitFor();
    assert.equal(await s.page.getByText('Préparation du modèle…').count(), 1);
  });
});

describe('drops', () => {
  const fichier = (args) => ({ ok: { document: documentDe(args.chemin, 'pdf'), resultat: resultat(`lu : ${args.chemin}`) } });

  test('the overlay follows the drag; three dropped files protect the first only', async () => {
    await session({ pseudonymiser_fichier: fichier });
    await ouvrirAccueil(s);
    deposer(s, 'enter', ['/home/claire/a.pdf']);
    await s.page.getByText('Déposez votre document').waitFor();
    deposer(s, 'leave');
    await s.page.getByTestId('depot').waitFor({ state: 'detached' });
    deposer(s, 'over');
    await s.page.getByTestId('depot').waitFor();
    deposer(s, 'drop', ['/home/claire/a.pdf', '/home/claire/b.docx', '/home/claire/c.txt']);
    await s.page.getByText('lu : /home/claire/a.pdf').waitFor();
    assert.equal(await s.page.getByTestId('depot').count(), 0);
    assert.equal(await ecranMontre(s), 'Protection des données');
    assert.deepEqual(appelsDe(s, 'pseudonymiser_fichier').map((a) => a.arguments), [{ chemin: '/home/claire/a.pdf' }]);
  });

  test('the extension decides, case aside; without one nothing reaches the engine', async () => {
    await session({ pseudonymiser_fichier: fichier });
    await ouvrirAccueil(s);
    deposer(s, 'drop', ['/home/claire/rapport']);
    await s.page.getByRole('alert').filter({ hasText: texteFormats }).waitFor();
    for (const chemin of ['/home/claire/notes.v2/rapport', '/home/claire/photo.png']) {
      deposer(s, 'drop', [chemin]);
      await pause();
      assert.equal(await s.page.getByRole('alert').textContent(), texteFormats);
    }
    assert.deepEqual(appelsDe(s, 'pseudonymiser_fichier'), []);
    deposer(s, 'drop', ['/home/claire/X.PDF']);
    await s.page.getByText('lu : /home/claire/X.PDF').waitFor();
    assert.equal(await s.page.getByRole('alert').count(), 0);
    // a refused file keeps the result already shown
    deposer(s, 'drop', ['/home/claire/rapport']);
    await s.page.getByRole('alert').waitFor();
    assert.equal(await s.page.getByText('lu : /home/claire/X.PDF').count(), 1);
  });

  test('an empty drop does nothing', async () => {
    await session({ pseudonymiser_fichier: fichier });
    await ouvrirAccueil(s);
    deposer(s, 'drop', []);
    await pause();
    assert.equal(await ecranMontre(s), null);
    assert.deepEqual(appelsDe(s, 'pseudonymiser_fichier'), []);
  });

  test('a drop while a protection runs: both run, the last answer wins', async () => {
    await session({
      pseudonymiser_fichier: async (args) => {
        await attendre(args.chemin.includes('lent') ? 700 : 50);
        return fichier(args);
      },
    });
    await ouvrirAccueil(s);
    deposer(s, 'drop', ['/tmp/lent.txt']);
    await s.page.locator('main > section[aria-busy="true"]').waitFor();
    deposer(s, 'drop', ['/tmp/rapide.txt']);
    await s.page.getByText('lu : /tmp/rapide.txt').waitFor();
    // the first to finish ends the analysis
    assert.equal(await s.page.locator('main > section').getAttribute('aria-busy'), 'false');
    await s.page.getByText('lu : /tmp/lent.txt').waitFor();
    assert.equal(await s.page.getByText('lu : /tmp/rapide.txt').count(), 0);
    assert.equal(appelsDe(s, 'pseudonymiser_fichier').length, 2);
  });

  test('a drop before the engine is ready shows its preparing text', async () => {
    const prepare = 'Le moteur se prépare, encore quelques secondes.';
    await session({ etat_moteur: { ok: etatChargement }, pseudonymiser_fichier: { erreur: prepare } });
    await ouvrirAccueil(s);
    deposer(s, 'drop', ['/tmp/compte-rendu.docx']);
    await s.page.getByRole('alert').filter({ hasText: prepare }).waitFor();
    assert.equal(await s.page.locator('main > section').getAttribute('aria-busy'), 'false');
  });

  test('a file dropped on the page itself is never loaded by the window', async () => {
    await session({});
    await ouvrirAccueil(s);
    const annules = await s.page.evaluate(() =>
      ['dragover', 'drop'].map((type) => {
        const e = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() });
        document.querySelector('h1').dispatchEvent(e);
        return e.defaultPrevented;
      }),
    );
    assert.deepEqual(annules, [true, true]);
  });
});

describe('conversations', () => {
  // The sidebar's list: the history page lists the same conversations.
  const barre = () => s.page.getByTestId('liste-conversations');
  const ouvertes = () => s.page.locator('[data-testid="liste-conversations"] [aria-current="true"]');
  const supprimer = async (titre) => {
    const item = barre().getByRole('listitem').filter({ hasText: titre });
    await item.hover();
    await item.getByRole('button', { name: 'Supprimer la conversation' }).click();
  };
  const conversationDonnee = () => s.page.locator('main > section').getAttribute('data-conversation');

  test('only "Supprimer" in the dialog deletes, then the list is read again', async () => {
    let choix = 'Annuler';
    await session({ _dialogue_message: () => ({ ok: choix }) });
    await ouvrirAccueil(s);
    await allerA('Historique');
    await barre().getByText('Budget prévisionnel 2027 du foyer').waitFor();
    for (const c of ['Annuler', null]) {
      choix = c;
      const avant = appelsDe(s, '_dialogue_message').length;
      await supprimer('Budget prévisionnel');
      await attendreAppels(s, '_dialogue_message', avant + 1);
      await pause();
    }
    assert.deepEqual(appelsDe(s, 'conversation_supprimer'), []);
    assert.deepEqual(appelsDe(s, '_dialogue_message')[0].arguments, {
      titre: 'Supprimer la conversation ?',
      message: 'La conversation et son coffre (les vraies valeurs protégées) seront supprimés de cet ordinateur.',
      genre: 'avertissement',
      boutons: ['Supprimer', 'Annuler'],
    });
    choix = 'Supprimer';
    const listes = appelsDe(s, 'conversations_lister').length;
    await supprimer('Budget prévisionnel');
    const [appel] = await attendreAppels(s, 'conversation_supprimer');
    assert.deepEqual(appel.arguments, { id: 'b'.repeat(32) });
    await attendreAppels(s, 'conversations_lister', listes + 1);
  });

  test('deleting the open conversation hands the conversation screen none', async () => {
    await session({ _dialogue_message: { ok: 'Supprimer' } });
    await ouvrirAccueil(s);
    await allerA('Historique');
    await barre().getByText('Aides pour un jeune').click();
    await s.page.locator('main > section[aria-label="Interroger VANTREL"]').waitFor();
    assert.equal(await conversationDonnee(), 'c'.repeat(32));
    assert.equal(await ouvertes().count(), 1);
    // deleting another one keeps it open
    await supprimer('Budget prévisionnel');
    await attendreAppels(s, 'conversation_supprimer', 1);
    await pause();
    assert.equal(await conversationDonnee(), 'c'.repeat(32));
    await supprimer('Aides pour un jeune');
    await attendreAppels(s, 'conversation_supprimer', 2);
    await s.page.locator('main > section[data-conversation=""]').waitFor();
    assert.equal(await ouvertes().count(), 0);
  });

  test('a failed deletion changes nothing and shows nothing', async () => {
    await session({ _dialogue_message: { ok: 'Supprimer' }, conversation_supprimer: { erreur: 'base : verrouillée' } });
    await ouvrirAccueil(s);
    await allerA('Historique');
    await barre().getByText('Aides pour un jeune').click();
    const listes = appelsDe(s, 'conversations_lister').length;
    await supprimer('Aides pour un jeune');
    await attendreAppels(s, 'conversation_supprimer');
    await pause();
    assert.equal(await conversationDonnee(), 'c'.repeat(32));
    assert.equal(await s.page.getByRole('alert').count(), 0);
    assert.equal(appelsDe(s, 'conversations_lister').length, listes);
  });

  test('"Nouvelle" asks an empty question; the active item is marked only on the conversation page', async () => {
    await session({});
    await ouvrirAccueil(s);
    await allerA('Historique');
    await barre().getByText('Budget prévisionnel').click();
    await s.page.locator('main > section[aria-label="Interroger VANTREL"]').waitFor();
    assert.equal(await ouvertes().count(), 1);
    await allerA('Documents');
    assert.equal(await ouvertes().count(), 0);
    await s.page.getByTitle('Nouvelle conversation').click();
    const ecran = s.page.locator('main > section[aria-label="Interroger VANTREL"]');
    await ecran.waitFor();
    assert.equal(await ecran.getAttribute('data-conversation'), '');
    assert.equal(await ecran.getAttribute('data-question'), '');
  });

  test('1,000 conversations with long titles holding markup: shown as text, the list scrolls', async () => {
    const balisage = '<b>gras</b> **fort** <img src=x onerror="window.__x=1"> [lien](https://exemple.fr) ';
    const titre = balisage.repeat(Math.ceil(10_000 / balisage.length)).slice(0, 10_000);
    const maintenant = Date.now();
    const liste = Array.from({ length: 1000 }, (_, i) => ({
      id: i.toString(16).padStart(32, '0'),
      titre: `${i} ${titre}`,
      modifie_le: maintenant - i * 3_600_000,
      messages: i,
    }));
    await session({ conversations_lister: { ok: liste } });
    await ouvrirAccueil(s);
    await allerA('Historique');
    const zone = s.page.getByTestId('liste-conversations');
    await zone.locator('li:nth-child(1000)').waitFor({ state: 'attached' });
    const mesure = await zone.evaluate((e) => {
      const avant = { hauteur: e.scrollHeight, visible: e.clientHeight, overflow: getComputedStyle(e).overflowY };
      e.scrollTop = e.scrollHeight;
      return { ...avant, defile: e.scrollTop, balises: e.querySelectorAll('b, img:not([src=""]), a').length };
    });
    assert.equal(mesure.overflow, 'auto');
    assert.ok(mesure.hauteur > mesure.visible * 10 && mesure.defile > 0, JSON.stringify(mesure));
    assert.equal(mesure.balises, 0);
    assert.equal(await s.page.evaluate(() => window.__x), undefined);
    assert.ok((await zone.locator('li').first().textContent()).includes('<b>gras</b> **fort**'));
    // the sidebar keeps its width and the footer stays in view
    assert.equal(Math.round((await s.page.locator('aside').boundingBox()).width), 272);
    assert.ok(await s.page.locator('button[aria-label="À propos et modèle"]').isVisible());
  });
});

describe('the native side answering badly', () => {
  for (const [nom, reponse] of [
    ['failing', { erreur: 'base : clé introuvable' }],
    ['never answering', JAMAIS],
  ]) {
    test(`account and conversations ${nom}: signed out, empty list, the page works`, async () => {
      await session({ compte_etat: reponse, conversations_lister: reponse });
      await ouvrirAccueil(s);
      await s.page.getByLabel('Question ou texte').fill('Mme Durand, née le 3 mars 1950');
      await s.page.getByTestId('action-proteger').click();
      await s.page.getByText('Mme Durand, née le 3 mars 1950').waitFor();
      assert.equal(await s.page.getByText("Aucune conversation pour l'instant", { exact: false }).count(), 1);
      assert.equal(await s.page.getByTestId('nom-compte').textContent(), 'Non connecté');
      assert.equal(await s.page.getByRole('alert').count(), 0);
    });
  }

  test('a conversation list with entries of the wrong shape shows the others', async () => {
    const [bonne] = troisConversations();
    await session({
      conversations_lister: {
        ok: [null, 'x', { id: 'd'.repeat(32), titre: { gras: true } }, { id: 7, titre: 'sept' }, { ...bonne, modifie_le: Date.now(), messages: '4' }],
      },
    });
    await ouvrirAccueil(s);
    await allerA('Historique');
    const zone = s.page.getByTestId('liste-conversations');
    await zone.locator('li').first().waitFor();
    assert.deepEqual(await zone.locator('li').allTextContents(), [`${bonne.titre}Aujourd'hui · 0 message`]);
  });

  test('a failed text protection shows its text on the protection screen; leaving clears it', async () => {
    await session({ pseudonymiser_texte: { erreur: 'texte vide : rien à pseudonymiser' } });
    await ouvrirAccueil(s);
    await s.page.getByLabel('Question ou texte').fill('   x');
    await s.page.getByTestId('action-proteger').click();
    await s.page.getByRole('alert').filter({ hasText: 'texte vide : rien à pseudonymiser' }).waitFor();
    await allerA('Historique');
    assert.equal(await s.page.getByRole('alert').count(), 0);
  });

  test('an error notice on a sidebar page closes with its button', async () => {
    await session({ compte_etat: { ok: { configure: false, connecte: false, profil: null } }, compte_connexion: { erreur: "La connexion au compte VANTREL n'est pas configurée." } });
    await ouvrirAccueil(s);
    await allerA('Paramètres');
    await s.page.getByRole('button', { name: 'Se connecter' }).click();
    await s.page.getByRole('menuitem', { name: 'Se connecter' }).click();
    const alerte = s.page.getByRole('alert');
    await alerte.filter({ hasText: "n'est pas configurée" }).waitFor();
    await alerte.getByRole('button', { name: 'Fermer' }).click();
    assert.equal(await alerte.count(), 0);
  });
});
