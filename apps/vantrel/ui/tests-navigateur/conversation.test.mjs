// The conversation screen in Chromium through the harness: asking, the preview, the streamed answer
// with its restored values, statistics and sources, stored conversations, facts, feedback, the source
// viewer, and answers that try to carry markup, images or links the page must not follow.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ouvrir } from './outils.mjs';
import { navigateurPartage } from './navigateur.mjs';
import { appelsDe, attendreAppels, ouvrirAccueil, pause } from './aides.mjs';
import { JAMAIS } from '../harnais/serveur.mjs';
import { apercu, envoi, idStockee, ouverture, question, scenarioConversation, source } from '../harnais/scenarios/conversation.mjs';

const captures = fileURLToPath(new URL('../captures', import.meta.url));
const notice = 'Le service est momentanément indisponible. Veuillez réessayer.';

let s;
let navigateur;
before(async () => {
  navigateur = await navigateurPartage();
  mkdirSync(captures, { recursive: true });
});
afterEach(async () => {
  await s?.fin();
  s = undefined;
});
after(() => navigateur?.fermer());

const session = async (options) => {
  s = await ouvrir({ scenario: scenarioConversation(options), partage: navigateur });
  return s;
};
const ecran = () => s.page.locator('main > section[aria-label="Interroger VANTREL"]');
const composer = () => s.page.getByRole('textbox', { name: 'Posez votre question métier…' });
const confirmer = () => s.page.getByRole('button', { name: "Confirmer l'envoi" });
const reponse = () => s.page.getByTestId('message-reponse').last();
const titre = () => ecran().getByRole('heading', { level: 1 });
const barre = () => s.page.getByTestId('liste-conversations');

/** The home page, then a new conversation. */
async function nouvelle() {
  await ouvrirAccueil(s);
  await s.page.getByTestId('action-interroger').click();
  await composer().waitFor();
}

/** A stored conversation opened from the sidebar. */
async function stockee() {
  await nouvelle();
  await barre().getByText('Projet personnalisé de Mme').click();
  await attendreAppels(s, 'conversation_ouvrir');
  await s.page.getByTestId('message-reponse').waitFor();
}

async function demander(texte = question) {
  await composer().fill(texte);
  await composer().press('Enter');
}

/** Waits until the answer is done (its caret gone and the feedback bar or notice there). */
async function reponseFinie() {
  await reponse().waitFor();
  await s.page.waitForFunction(() => !document.querySelector('[data-testid="curseur"]'));
}

describe('asking and the streamed answer', () => {
  test('preview, confirm twice, the answer with restored values, table, statistics, sources; screenshots', async () => {
    await session();
    await nouvelle();
    await demander(`   ${question}  `);
    const [prep] = await attendreAppels(s, 'assistant_preparer');
    assert.deepEqual(prep.arguments, { conversation: null, question, pieces: [] });
    await confirmer().waitFor();
    assert.equal(await composer().isDisabled(), true);
    assert.equal(await s.page.getByRole('button', { name: 'Exporter en PDF' }).isDisabled(), true);
    await ecran().screenshot({ path: `${captures}/conversation-apercu.png` });

    await confirmer().dblclick();
    await reponseFinie();
    await pause();
    const envois = appelsDe(s, 'assistant_envoyer');
    assert.equal(envois.length, 1);
    assert.equal(envois[0].arguments.operation, apercu.operation);
    assert.equal(typeof envois[0].arguments.canal.__canal, 'number');

    // restored values: marked, with their tooltip; those the preview does not know stay literal
    const marques = await reponse().locator('[data-valeur-restauree]').evaluateAll((ns) => ns.map((n) => [n.textContent, n.title]));
    assert.deepEqual(marques, Array(3).fill(['Claire Fontaine', 'Valeur restaurée sur cet ordinateur · remplaçait « <PER_1> »']));
    const lu = await reponse().getByTestId('markdown').innerText();
    assert.match(lu, /^Pour Mme Claire Fontaine, à <LOC_CITY_1>, plusieurs aides existent\./);
    assert.match(lu, /La référente <PER_7> n'est pas connue/);
    // the table split by a blank line is one table of two body rows, alignment kept
    const tables = reponse().locator('table');
    assert.equal(await tables.count(), 1);
    assert.equal(await tables.locator('tbody tr').count(), 2);
    assert.deepEqual(
      await tables.locator('thead th').evaluateAll((ns) => ns.map((n) => n.style.textAlign)),
      ['left', 'center', 'right'],
    );
    assert.equal(await reponse().getByText('Repères statistiques').count(), 1);
    assert.deepEqual(await reponse().getByTestId('themes').locator('span').allTextContents(), ['maintien à domicile', 'APA']);

    // the turn was stored: title from the protected question, restored; no reopening; list read again
    assert.match(await titre().textContent(), /^Bonjour, Mme Claire Fontaine suit M\. Julien Marchand/);
    assert.equal(await ecran().getAttribute('data-conversation'), envoi.reponse.ok.conversation);
    assert.deepEqual(appelsDe(s, 'conversation_ouvrir'), []);
    assert.ok(appelsDe(s, 'conversations_lister').length >= 2);
    assert.equal(await composer().isDisabled(), false);

    // sources: three groups, the first with 3 extraits and two snippets
    const bascule = s.page.getByRole('button', { name: /Sources utilisées · 3/ });
    assert.equal(await bascule.getAttribute('aria-expanded'), 'false');
    await bascule.click();
    assert.equal(await bascule.getAttribute('aria-expanded'), 'true');
    const premier = s.page.getByTestId('groupe-source').first();
    assert.equal(await premier.getByTestId('extraits').textContent(), '3 extraits');
    assert.equal(await premier.getByTestId('extrait').count(), 2);
    assert.deepEqual(await s.page.getByTestId('extraits').allTextContents(), ['3 extraits', '1 extrait', '1 extrait']);
    // the guide has no document identifier: no button to open it
    assert.equal(await s.page.getByRole('button', { name: 'Voir le document original' }).count(), 2);
    await s.page.setViewportSize({ width: 1280, height: 2300 });
    await s.page.screenshot({ path: `${captures}/conversation-reponse.png` });
    await s.page.setViewportSize({ width: 1280, height: 840 });

    // the next question belongs to the stored conversation
    await demander('Et pour son aidant ?');
    const preps = await attendreAppels(s, 'assistant_preparer', 2);
    assert.equal(preps[1].arguments.conversation, envoi.reponse.ok.conversation);
  });

  // How a stream can end, and what the answer shows then.
  for (const [cas, options, attendu, stocke] of [
    ['an error event', { evenements: [{ nom: 'token', donnees: { content: 'Début' } }, { nom: 'error', donnees: {} }], issue: { ok: { conversation: 'c', enregistre: false, etat: null } } }, `Début${notice}`, false],
    ['assistant_envoyer rejected', { evenements: [{ nom: 'token', donnees: { content: 'Avant' } }], issue: { erreur: 'réseau : coupure' } }, `Avant${notice}`, false],
    ['not stored, no final', { evenements: [{ nom: 'token', donnees: { content: 'Partiel' } }], issue: { ok: { conversation: 'c', enregistre: false, etat: null } } }, `Partiel${notice}`, false],
    ['a number as content', { evenements: [{ nom: 'token', donnees: { content: 2024 } }, { nom: 'final' }], issue: { ok: { conversation: 'c', enregistre: false, etat: null } } }, '2024', false],
  ]) {
    test(`the stream ends with ${cas}`, async () => {
      await session(options);
      await nouvelle();
      await demander();
      await confirmer().click();
      await reponseFinie();
      assert.equal((await reponse().getByTestId('markdown').innerText()).replace(/\s+/g, ''), attendu.replace(/\s+/g, ''));
      assert.equal(await reponse().locator('em').count(), attendu.includes(notice) ? 1 : 0);
      assert.equal(await titre().textContent(), stocke ? '' : 'Interroger VANTREL');
      assert.doesNotMatch(await ecran().textContent(), /réseau : coupure/);
      assert.equal(await composer().isDisabled(), false);
    });
  }

  test('a failed preparation: its box, nothing sent; "Réessayer la protection" prepares again', async () => {
    let fois = 0;
    await session({
      commandes: {
        assistant_preparer: () => (++fois === 1 ? { erreur: 'Le moteur se prépare, encore quelques secondes.' } : { ok: apercu }),
      },
    });
    await nouvelle();
    await demander();
    await s.page.getByText("n'a pas pu être appliquée").waitFor();
    assert.equal(await s.page.getByText('Le moteur se prépare, encore quelques secondes.').count(), 1);
    await s.page.getByRole('button', { name: 'Réessayer la protection' }).click();
    await confirmer().waitFor();
    assert.equal(appelsDe(s, 'assistant_preparer').length, 2);
    assert.deepEqual(appelsDe(s, 'assistant_envoyer'), []);
  });

  test('"Modifier" puts the trimmed question back without its attachment and abandons the operation', async () => {
    await session({ commandes: { _dialogue_ouvrir: { ok: '/home/claire/Documents/synthese.docx' } } });
    await nouvelle();
    await s.page.getByRole('button', { name: 'Joindre une pièce jointe' }).click();
    await s.page.getByText('synthese.docx').waitFor();
    await demander('  Quelles aides ?  ');
    const [prep] = await attendreAppels(s, 'assistant_preparer');
    assert.deepEqual(prep.arguments.pieces, ['/home/claire/Documents/synthese.docx']);
    assert.equal(await composer().inputValue(), '');
    await s.page.getByRole('button', { name: 'Modifier' }).click();
    assert.equal(await composer().inputValue(), 'Quelles aides ?');
    assert.equal(await s.page.getByText('synthese.docx').count(), 0);
    assert.equal(await s.page.getByTestId('message-utilisateur').count(), 0);
    const [abandon] = await attendreAppels(s, 'assistant_abandonner');
    assert.deepEqual(abandon.arguments, { operation: apercu.operation });
  });

  test('the question typed on the home page is asked once', async () => {
    await session();
    await ouvrirAccueil(s);
    await s.page.getByLabel('Question ou texte').fill('  Quel délai pour un PPA ?\n');
    await s.page.getByLabel('Question ou texte').press('Enter');
    await confirmer().waitFor();
    assert.deepEqual(appelsDe(s, 'assistant_preparer').map((a) => a.arguments.question), ['Quel délai pour un PPA ?']);
    await s.page.getByRole('button', { name: 'Modifier' }).click();
    await s.page.getByRole('button', { name: 'Historique' }).click();
    await s.page.getByRole('button', { name: 'Interroger VANTREL', exact: true }).first().click();
    await composer().waitFor();
    await pause();
    assert.equal(appelsDe(s, 'assistant_preparer').length, 1);
  });
});

describe('the stage indicator', () => {
  for (const mouvement of ['no-preference', 'reduce']) {
    test(`the progress text before the first words, then the growing answer with its caret (${mouvement})`, async () => {
      let rendre;
      const tenir = new Promise((ok) => (rendre = ok));
      s = await ouvrir({
        scenario: scenarioConversation({
          evenements: [{ nom: 'progress', donnees: { message: 'Recherche dans la réglementation…' } }],
          avantFin: async (args, ctx) => {
            await tenir;
            ctx.canal(args.canal, { nom: 'token', donnees: { content: 'Voici' } });
            await new Promise((ok) => setTimeout(ok, 300));
            ctx.canal(args.canal, { nom: 'final' });
          },
        }),
        partage: navigateur,
        reducedMotion: mouvement,
      });
      await nouvelle();
      await demander();
      await confirmer().click();
      const etape = s.page.getByRole('status', { name: 'Recherche dans la réglementation…' });
      await etape.waitFor();
      assert.equal(await etape.getByText('Traitement de votre demande').count(), 1);
      assert.equal(await etape.evaluate((n) => n.parentElement.getAttribute('aria-live')), 'polite');
      assert.equal(await s.page.getByTestId('message-reponse').count(), 0);
      const animes = await etape.locator('circle, polyline').evaluateAll((ns) => ns.filter((n) => getComputedStyle(n).animationName !== 'none').length);
      assert.equal(animes, mouvement === 'reduce' ? 0 : 5);
      rendre();
      await reponse().getByText('Voici').waitFor();
      assert.equal(await etape.count(), 0);
      assert.equal(await s.page.getByTestId('curseur').count(), 1);
      await reponseFinie();
    });
  }
});

describe('switching conversation while a turn runs', () => {
  test('during preparation: the late preview is abandoned, the other conversation shows', async () => {
    let rendre;
    await session({ commandes: { assistant_preparer: () => new Promise((ok) => (rendre = () => ok({ ok: apercu }))) } });
    await nouvelle();
    await demander();
    await attendreAppels(s, 'assistant_preparer');
    await barre().getByText('Projet personnalisé de Mme').click();
    await s.page.getByTestId('message-reponse').waitFor();
    rendre();
    const [abandon] = await attendreAppels(s, 'assistant_abandonner');
    assert.deepEqual(abandon.arguments, { operation: apercu.operation });
    await pause();
    assert.equal(await confirmer().count(), 0);
    assert.equal(await titre().textContent(), 'Projet personnalisé de Mme Claire Fontaine');
  });

  test('mid-stream: the rest is ignored, the list is still read again when the sending ends', async () => {
    let rendre;
    const tenir = new Promise((ok) => (rendre = ok));
    await session({
      evenements: [{ nom: 'token', donnees: { content: 'Première partie' } }],
      avantFin: async (args, ctx) => {
        await tenir;
        ctx.canal(args.canal, { nom: 'token', donnees: { content: ' INTRUS' } });
        ctx.canal(args.canal, { nom: 'final' });
      },
    });
    await nouvelle();
    await demander();
    await confirmer().click();
    await reponse().getByText('Première partie').waitFor();
    await barre().getByText('Projet personnalisé de Mme').click();
    await attendreAppels(s, 'conversation_ouvrir');
    await titre().getByText('Projet personnalisé de Mme Claire Fontaine').waitFor();
    const listes = appelsDe(s, 'conversations_lister').length;
    rendre();
    await attendreAppels(s, 'conversations_lister', listes + 1);
    await pause();
    assert.doesNotMatch(await ecran().textContent(), /INTRUS|Première partie/);
    assert.equal(await ecran().getAttribute('data-conversation'), idStockee);
    assert.equal(await composer().isDisabled(), false);
  });
});

describe('a stored conversation', () => {
  test('questions restored with their marks, answers restored at display; facts withdrawn; export', async () => {
    await session();
    await stockee();
    const q = s.page.getByTestId('message-utilisateur');
    assert.equal(await q.getByTestId('bulle').innerText().then((t) => t.includes('Mme Claire Fontaine vit seule à Roubaix.')), true);
    assert.equal(await reponse().locator('[data-valeur-restauree="<PER_1>"]').first().textContent(), 'Claire Fontaine');
    const faits = s.page.getByRole('region', { name: 'Ce que je retiens de votre situation' });
    assert.deepEqual(await faits.getByRole('listitem').allTextContents(), ['Vit seule', 'GIR 4 évalué en 2025']);
    assert.equal(await faits.getByText("Vous m'interrogez sur des sujets variés — c'est toujours un plaisir.").count(), 1);
    await faits.getByRole('button', { name: 'Retirer « Vit seule »' }).click();
    const [oubli] = await attendreAppels(s, 'conversation_oublier_fait');
    assert.deepEqual(oubli.arguments, { id: idStockee, index: 0 });
    await faits.getByRole('listitem').filter({ hasText: 'Vit seule' }).waitFor({ state: 'detached' });
    // The export itself is tested with the PDF (pdf.test.mjs): here, the button opens the save dialog.
    await s.page.getByRole('button', { name: 'Exporter en PDF' }).click();
    await attendreAppels(s, '_dialogue_enregistrer');
  });

  test('the facts panel: hidden at 4 turns, shown at 5, hidden while a turn is under way', async () => {
    const avecTours = (tours) => ({ ok: { ...ouverture.reponse.ok, etat: { ...ouverture.reponse.ok.etat, tours, sujets_varies: false } } });
    let tours = 4;
    let rendre;
    await session({
      commandes: {
        conversation_ouvrir: () => avecTours(tours),
        assistant_preparer: () => new Promise((ok) => (rendre = () => ok({ ok: apercu }))),
      },
    });
    await stockee();
    const faits = () => s.page.getByRole('region', { name: 'Ce que je retiens de votre situation' });
    assert.equal(await faits().count(), 0);
    tours = 5;
    await barre().getByText('Budget prévisionnel').click();
    await barre().getByText('Projet personnalisé de Mme').click();
    await faits().waitFor();
    await demander('Et ensuite ?');
    await attendreAppels(s, 'assistant_preparer');
    await faits().waitFor({ state: 'detached' });
    rendre();
    await confirmer().waitFor();
    assert.equal(await faits().count(), 0);
  });

  test('feedback: useful, review with a reason, a failure and "Réessayer" keeping the reason', async () => {
    let echec = false;
    await session({ commandes: { assistant_retour: () => (echec ? { erreur: 'réseau : coupure' } : { ok: null }) } });
    await stockee();
    await s.page.getByRole('button', { name: 'Utile' }).click();
    await s.page.getByText('Merci pour votre retour.').waitFor();
    assert.deepEqual(appelsDe(s, 'assistant_retour').map((a) => a.arguments), [{ verdict: 'useful', raison: null }]);

    // a fresh bar on the next opening
    await s.page.getByTitle('Nouvelle conversation').click();
    await s.page.getByTestId('message-reponse').waitFor({ state: 'detached' });
    await barre().getByText('Projet personnalisé de Mme').click();
    await s.page.getByRole('button', { name: 'À revoir' }).click();
    const envoyer = s.page.getByTestId('retour').getByRole('button', { name: 'Envoyer', exact: true });
    assert.equal(await envoyer.isDisabled(), true);
    const raison = s.page.getByRole('button', { name: 'Source manquante' });
    await raison.click();
    await raison.click();
    assert.equal(await envoyer.isDisabled(), true);
    await raison.click();
    echec = true;
    await envoyer.click();
    await s.page.getByText('Envoi impossible.').waitFor();
    assert.deepEqual(appelsDe(s, 'assistant_retour').at(-1).arguments, { verdict: 'review', raison: 'missingSource' });
    await s.page.getByRole('button', { name: 'Réessayer' }).click();
    await s.page.getByRole('button', { name: 'À revoir' }).click();
    assert.equal(await s.page.getByRole('button', { name: 'Source manquante' }).getAttribute('aria-pressed'), 'true');
  });
});

describe('the source viewer', () => {
  const ouvrirSources = async () => {
    await s.page.getByRole('button', { name: /Sources utilisées/ }).click();
  };
  const voir = (n) => s.page.getByRole('button', { name: 'Voir le document original' }).nth(n);
  const dialogue = () => s.page.getByRole('dialog');

  test('a qualified decision; focus trap; Escape gives the focus back; the original opens through ouvrir_lien', async () => {
    await session();
    await stockee();
    await ouvrirSources();
    await voir(1).click();
    await dialogue().getByTestId('source-qualifiee').waitFor();
    assert.equal(await dialogue().getAttribute('aria-label'), source.reponse.ok.title);
    assert.deepEqual(appelsDe(s, 'source_contenu').map((a) => a.arguments), [{ id: 'ce-2024-482' }]);
    assert.equal(
      await dialogue().getByTestId('ligne-source').innerText().then((t) => t.replace(/\s+/g, ' ').trim()),
      "JURISPRUDENCE Conseil d'État · 5 mars 2024 · n° 482113 · ECLI:FR:CECHR:2024:482113.20240305",
    );
    for (const titreSection of ['Points clés', 'Base légale', 'Extraits clés', 'Portée opérationnelle']) {
      assert.equal(await dialogue().getByRole('heading', { name: titreSection }).count(), 1);
    }
    const focus = () => s.page.evaluate(() => document.activeElement?.textContent?.trim() || document.activeElement?.getAttribute('aria-label'));
    assert.equal(await focus(), 'Fermer');
    await s.page.keyboard.press('Shift+Tab');
    assert.equal(await focus(), "Consulter le document d'origine");
    await s.page.keyboard.press('Tab');
    assert.equal(await focus(), 'Fermer');
    await dialogue().getByRole('button', { name: "Consulter le document d'origine" }).click();
    const [lien] = await attendreAppels(s, 'ouvrir_lien');
    assert.deepEqual(lien.arguments, { url: source.reponse.ok.original_url });
    await s.page.keyboard.press('Escape');
    assert.equal(await dialogue().count(), 0);
    assert.equal(await s.page.evaluate(() => document.activeElement?.textContent?.trim()), 'Voir le document original');
  });

  test('failure text; a source that never answers keeps its spinner and Escape still closes; a late answer is ignored', async () => {
    let rendre;
    await session({
      commandes: {
        source_contenu: (args) =>
          args.id === 'casf-l232'
            ? new Promise((ok) => (rendre = () => ok({ ok: { title: 'RÉPONSE TARDIVE', content: 'tard' } })))
            : { erreur: 'réponse HTTP 404 de la passerelle' },
      },
    });
    await stockee();
    await ouvrirSources();
    await voir(0).click();
    await dialogue().getByText('Chargement de la source…').waitFor();
    assert.equal(await dialogue().getAttribute('aria-label'), "Code de l'action sociale et des familles, art. L232-1");
    await s.page.keyboard.press('Escape');
    assert.equal(await dialogue().count(), 0);
    await voir(1).click();
    await dialogue().getByText("Cette source n'a pas pu être chargée pour le moment.").waitFor();
    rendre();
    await pause();
    assert.equal(await s.page.getByText('RÉPONSE TARDIVE').count(), 0);
    assert.equal(await dialogue().getByTestId('pied-source').count(), 0);
  });

  test('the three footers and the body fallbacks', async () => {
    let doc;
    await session({ commandes: { source_contenu: () => ({ ok: doc }) } });
    await stockee();
    await ouvrirSources();
    for (const [d, pied, corps] of [
      [{ title: 'A', file_url: 'https://exemple.fr/a.pdf', content: '# Titre\n\nTexte **gras**' }, 'Ouvrir le PDF dans le navigateur', 'Texte gras'],
      [{ title: 'B', original_url: 'http://exemple.fr/', file_url: 'javascript:alert(1)', content: '   ' }, 'Document de référence du corpus VANTREL.', 'Aucun contenu textuel disponible pour cette source.'],
      [{ title: 'C', original_url: 'https://exemple.fr/o', file_url: 'https://exemple.fr/c.pdf', published_at: 'bientôt' }, "Consulter le document d'origine", 'Aucun contenu textuel disponible pour cette source.'],
    ]) {
      doc = d;
      await voir(0).click();
      await dialogue().getByTestId('pied-source').waitFor();
      assert.match(await dialogue().getByTestId('pied-source').innerText(), new RegExp(pied.replace(/[.()]/g, '\\$&')));
      assert.match(await dialogue().getByTestId('pied-source').innerText(), /Se reporter à l'original pour la version faisant foi\./);
      assert.match(await dialogue().getByTestId('corps-source').innerText(), new RegExp(corps));
      if (d.published_at) assert.match(await dialogue().getByTestId('ligne-source').innerText(), /· bientôt/);
      await dialogue().getByRole('button', { name: 'Fermer' }).click();
    }
  });
});

describe('hostile answers', () => {
  const valeur = 'A_b [c] | *d* & &amp; <e> ~f~';
  const long = 'https://exemple.fr/' + 'é'.repeat(5) + 'a'.repeat(2045 - 19 - 5);
  const hostile = [
    '<script>window.__pris = 1</script>',
    '',
    'Image : <img src="https://exemple.fr/espion.png" onerror="window.__pris = 2"> fin.',
    '',
    '![Schéma du dispositif](https://exemple.fr/schema.png) et ![](/local.png)',
    '',
    '[j1](javascript:alert(1)) [j2](JaVaScRiPt:alert(1)) [d](data:text/html,x) [v](vbscript:x) [h](http://exemple.fr/) [r](/relatif) [l](' + long + ') [ok](https://exemple.fr/ok)',
    '',
    '| Personne | Note |',
    '|---|---|',
    '| <PER_1> | un |',
    '',
    '| <PER_1> | deux |',
    '',
    '```',
    '| dans | bloc |',
    '',
    '| dans | bloc |',
    '```',
    '',
    'Voir la note[^1].',
    '',
    '[^1]: Décret du 5 mars 2024.',
  ].join('\n');

  test('markup and images show as text, no request leaves, only the https link is one and opens outside', async () => {
    const requetes = [];
    await session({
      commandes: {
        conversation_ouvrir: () => ({
          ok: {
            ...ouverture.reponse.ok,
            messages: [ouverture.reponse.ok.messages[0], { id: 99, role: 'assistant', texte: hostile, complement: null, horodatage: 1 }],
            correspondance: [[valeur, '<PER_1>'], ['Roubaix', '<LOC_CITY_1>']],
          },
        }),
      },
    });
    s.page.on('request', (r) => requetes.push(r.url()));
    await stockee();
    const md = reponse().getByTestId('markdown');
    assert.equal(await md.locator('script, img, iframe').count(), 0);
    const texte = await md.innerText();
    assert.match(texte, /<script>window\.__pris = 1<\/script>/);
    assert.match(texte, /<img src="https:\/\/exemple\.fr\/espion\.png" onerror="window\.__pris = 2">/);
    assert.equal(await md.getByText('Schéma du dispositif').evaluate((n) => getComputedStyle(n).fontStyle), 'italic');
    assert.equal(await s.page.evaluate(() => window.__pris ?? null), null);
    assert.deepEqual(await md.locator('a').evaluateAll((ns) => ns.map((n) => [n.textContent, n.getAttribute('href')])), [['ok', 'https://exemple.fr/ok']]);
    assert.match(texte, /^j1 j2 d v h r l ok$/m);
    // footnotes: their heading in French, their anchors no links
    assert.match(texte, /Décret du 5 mars 2024\./);
    assert.doesNotMatch(texte, /Footnotes/);
    // the value stays exact in its cell; the split table is one; the fenced lines stay as written
    const table = md.locator('table');
    assert.equal(await table.count(), 1);
    assert.deepEqual(await table.locator('tbody tr td:first-child').allTextContents(), [valeur, valeur]);
    assert.equal(await md.locator('pre').innerText(), '| dans | bloc |\n\n| dans | bloc |\n');
    // a click on the https link goes to ouvrir_lien; the window stays where it is
    const adresse = s.page.url();
    await md.getByRole('link', { name: 'ok' }).click();
    const [lien] = await attendreAppels(s, 'ouvrir_lien');
    assert.deepEqual(lien.arguments, { url: 'https://exemple.fr/ok' });
    await pause();
    assert.equal(s.page.url(), adresse);
    assert.deepEqual(requetes.filter((u) => /espion|schema|local\.png/.test(u)), []);
  });
});
