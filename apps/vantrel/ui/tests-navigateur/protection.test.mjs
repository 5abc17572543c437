// The protection screen in Chromium through the harness, on results shaped as the engine gives them.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ouvrir } from './outils.mjs';
import { navigateurPartage } from './navigateur.mjs';
import { appelsDe, attendreAppels, ouvrirAccueil, pause } from './aides.mjs';
import { JAMAIS } from '../harnais/serveur.mjs';
import { etatChargement } from '../harnais/scenarios/coquille.mjs';
import protection, { exempleFrancais, grandResultat, resultatDe, resultatExemple, valeursExemple } from '../harnais/scenarios/protection.mjs';

const captures = fileURLToPath(new URL('../captures', import.meta.url));

let s;
let navigateur;
before(async () => {
  navigateur = await navigateurPartage();
});
afterEach(async () => {
  await s?.fin();
  s = undefined;
});
after(() => navigateur?.fermer());

const session = async (commandes = {}, options = {}) => {
  s = await ouvrir({ scenario: { commandes: { ...protection.commandes, ...commandes } }, partage: navigateur, ...options });
  return s;
};

/** From the home page, protects `texte` and waits for the protection screen's result. */
async function protegerDepuisAccueil(texte = exempleFrancais) {
  await ouvrirAccueil(s);
  await s.page.getByText('Traitement sur votre ordinateur').waitFor();
  await s.page.getByLabel('Question ou texte').fill(texte);
  await s.page.getByTestId('action-proteger').click();
  await s.page.getByRole('tab', { name: 'Aperçu et correction' }).waitFor();
}

/** The empty protection screen (a result shown, then closed). */
async function ecranVide() {
  await protegerDepuisAccueil('Mme Durand');
  await s.page.getByRole('button', { name: 'Fermer le document' }).click();
  await s.page.getByLabel('Texte à protéger').waitFor();
}

/** A screenshot once the tab's fade-in is over. */
const capturer = async (nom) => {
  await s.page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  await s.page.screenshot({ path: `${captures}/${nom}.png`, fullPage: true });
};

const pageDocument = () => s.page.getByTestId('page-document');
const marques = (racine) =>
  racine.locator('mark').evaluateAll((ms) => ms.map((m) => ({ texte: m.textContent, titre: m.title, style: m.dataset.marque })));
const exporterVia = async (option) => {
  await s.page.getByTestId('aside-resultat').getByRole('button', { name: 'Autres options' }).click();
  await s.page.getByRole('menuitem', { name: option }).click();
};

describe('result view', () => {
  test('the three tabs mark every placeholder and every replaced value at its offsets', async () => {
    await session();
    mkdirSync(captures, { recursive: true });
    await protegerDepuisAccueil();
    const r = resultatExemple;
    const chips = await marques(pageDocument());
    assert.deepEqual(
      chips.map((c) => c.texte),
      r.segments.map((g) => r.texte_protege.slice(g.debut, g.fin)),
    );
    assert.equal(chips[0].titre, 'date · à la place de « 12 mars 2026 »');
    assert.equal(await pageDocument().textContent(), r.texte_protege);
    await capturer('protection-apercu');

    await s.page.getByRole('switch', { name: 'Afficher les remplacements' }).click();
    await s.page.getByText("Texte d'origine, valeurs détectées soulignées").waitFor();
    const soulignes = await marques(pageDocument());
    assert.deepEqual(
      soulignes.map((m) => m.texte),
      r.entites.map((e) => e.texte),
    );
    assert.ok(soulignes.every((m) => m.style === 'underline'));
    assert.equal(soulignes[1].titre, 'personne · remplacé par « <PER_1> »');

    await s.page.getByRole('tab', { name: 'Comparaison' }).click();
    const panneau = s.page.getByRole('tabpanel');
    const comparees = await marques(panneau);
    assert.equal(comparees.filter((m) => m.style === 'underline').length, r.entites.length);
    assert.equal(comparees.filter((m) => m.style === 'chip').length, r.segments.length);
    await capturer('protection-comparaison');

    await s.page.getByRole('tab', { name: 'Résumé' }).click();
    const resume = s.page.getByTestId('resume');
    await resume.waitFor();
    const n = r.correspondances.length;
    assert.match(await resume.textContent(), new RegExp(`${n} valeurs protégées${r.entites.length} occurrences détectées · analyse en 1,23 s`));
    assert.equal(
      await s.page.getByTestId('ligne-modele').textContent(),
      'Modèle ner7l_fp32 · empreinte a3f1c2d4e5b69788 vérifiée · moteur 7c1e9a2',
    );
    await capturer('protection-resume');

    // the document card of a pasted text
    assert.equal(await s.page.getByTestId('carte-document').getByText('Texte collé').count(), 1);
    assert.equal(
      await s.page.getByTestId('ligne-document').textContent(),
      `${exempleFrancais.length.toLocaleString('fr-FR')} caractères`,
    );
  });

  test('zoom stops at 80 and 160 % and sizes the preview only', async () => {
    await session();
    await protegerDepuisAccueil();
    const taille = () => pageDocument().evaluate((e) => getComputedStyle(e).fontSize);
    for (let i = 0; i < 5; i++) await s.page.getByRole('button', { name: 'Réduire' }).click();
    assert.equal(await s.page.getByTestId('zoom').textContent(), '80 %');
    assert.equal(await taille(), '12px');
    for (let i = 0; i < 10; i++) await s.page.getByRole('button', { name: 'Agrandir' }).click();
    assert.equal(await s.page.getByTestId('zoom').textContent(), '160 %');
    assert.equal(await taille(), '24px');
    await s.page.getByRole('tab', { name: 'Comparaison' }).click();
    const tailleComparaison = await s.page
      .getByRole('tabpanel')
      .locator('.whitespace-pre-wrap')
      .first()
      .evaluate((e) => getComputedStyle(e).fontSize);
    assert.equal(tailleComparaison, '15.2px');
  });

  test('categories: empty rows disabled, one list open at a time', async () => {
    await session();
    await protegerDepuisAccueil();
    const aside = s.page.getByTestId('aside-resultat');
    const ligne = (nom) => aside.getByRole('button', { name: new RegExp(`^${nom}`) });
    assert.equal(await ligne('Autres identifiants').isDisabled(), true);
    assert.equal(await ligne('Personnes').locator('[data-testid="compte"]').textContent(), '4');
    await ligne('Personnes').click();
    assert.equal(await aside.getByText('Sophie Lemaire').count(), 1);
    await ligne('Lieux').click();
    assert.equal(await aside.getByText('Sophie Lemaire').count(), 0);
    assert.equal(await aside.getByText('14 rue des Acacias').count(), 1);
    await ligne('Lieux').click();
    assert.equal(await aside.locator('[aria-expanded="true"]').count(), 0);
  });

  test('no correspondence: every category disabled at 0, the summary singular', async () => {
    await session({ pseudonymiser_texte: (a) => ({ ok: resultatDe(a.texte, []) }) });
    await protegerDepuisAccueil('Rien à signaler.');
    const lignes = s.page.getByTestId('aside-resultat').locator('li > button');
    assert.equal(await lignes.count(), 6);
    for (const b of await lignes.all()) assert.equal(await b.isDisabled(), true);
    assert.deepEqual(await s.page.getByTestId('compte').allTextContents(), ['0', '0', '0', '0', '0', '0']);
    await s.page.getByRole('tab', { name: 'Résumé' }).click();
    assert.match(await s.page.getByTestId('resume').textContent(), /^0 valeur protégée0 occurrence détectée/);
  });

  test('offsets outside the text are skipped; RTL and zero-width characters keep their place', async () => {
    const texte = 'שלום\u200b Mme Durand ‏ok';
    const r = resultatDe(texte, [['Durand', 'PER']]);
    r.segments.push({ debut: -3, fin: 2, pseudo: '<PER_9>' }, { debut: 5, fin: 2, pseudo: '<PER_9>' }, { debut: 2, fin: 999, pseudo: '<PER_9>' });
    r.entites.push({ texte: 'x', label: 'PER', pseudo: '<PER_9>', debut: 900, fin: 901 });
    await session({ pseudonymiser_texte: { ok: r } });
    await protegerDepuisAccueil(texte);
    assert.equal(await pageDocument().textContent(), r.texte_protege);
    assert.deepEqual((await marques(pageDocument())).map((m) => m.texte), ['<PER_1>']);
    await s.page.getByRole('switch', { name: 'Afficher les remplacements' }).click();
    assert.equal(await pageDocument().textContent(), texte);
    assert.deepEqual((await marques(pageDocument())).map((m) => m.texte), ['Durand']);
  });

  test('a 1 MB text with 20,000 entities: every chip at its place, the end reached by scrolling, the tabs usable', async () => {
    const r = grandResultat(1 << 20, 20_000);
    await session({ pseudonymiser_texte: { ok: r } });
    s.page.setDefaultTimeout(60_000);
    await protegerDepuisAccueil('Mme Durand');
    await s.page.waitForFunction(() => document.querySelectorAll('[data-testid="page-document"] mark').length === 20_000);
    assert.equal(await pageDocument().textContent(), r.texte_protege);
    // each chip holds its segment, the first, middle and last ones included
    const puces = await marques(pageDocument());
    assert.deepEqual(puces.map((m) => m.texte), r.segments.map((g) => r.texte_protege.slice(g.debut, g.fin)));
    assert.equal(puces[19_999].titre, 'personne · à la place de « Camille Nom499 »');
    // the last one is reached by scrolling the screen
    const finAtteinte = await s.page.evaluate(async () => {
      const main = document.querySelector('main');
      main.scrollTop = main.scrollHeight;
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      const derniere = [...document.querySelectorAll('[data-testid="page-document"] mark')].at(-1).getBoundingClientRect();
      return main.scrollTop > 0 && derniere.top >= 0 && derniere.bottom <= window.innerHeight;
    });
    assert.ok(finAtteinte);
    await s.page.getByRole('tab', { name: 'Résumé' }).click();
    assert.match(await s.page.getByTestId('resume').textContent(), /^500 valeurs protégées20\u202f000 occurrences détectées/);
  });
});

describe('export and copy', () => {
  test('cancel calls nothing; a refusal shows in the banner and keeps the result; names by format', async () => {
    let reponse = { ok: null };
    await session({
      pseudonymiser_fichier: (a) => ({
        ok: { document: { nom: 'Compte rendu.final.docx', format: 'docx', taille: 20_480, pages: 3 }, resultat: resultatExemple },
      }),
      _dialogue_enregistrer: () => reponse,
      _dialogue_ouvrir: { ok: '/home/claire/Compte rendu.final.docx' },
    });
    await ecranVide();
    await s.page.getByRole('button', { name: 'Ajouter un document' }).click();
    await s.page.getByRole('tab', { name: 'Aperçu et correction' }).waitFor();
    assert.equal(await s.page.getByTestId('ligne-document').textContent(), 'Word · 3 pages · 20 Ko');

    await s.page.getByRole('button', { name: 'Exporter le document protégé' }).click();
    const [dialogue] = await attendreAppels(s, '_dialogue_enregistrer');
    assert.deepEqual(dialogue.arguments, {
      titre: null,
      chemin_defaut: 'Compte rendu.final_protege.docx',
      filtres: [{ nom: 'Document Word', extensions: ['docx'] }],
    });
    await pause();
    assert.deepEqual(appelsDe(s, 'exporter'), []);

    await exporterVia('Texte (.txt)');
    const dialogues = await attendreAppels(s, '_dialogue_enregistrer', 2);
    assert.deepEqual(dialogues[1].arguments.filtres, [{ nom: 'Texte', extensions: ['txt'] }]);
    assert.equal(dialogues[1].arguments.chemin_defaut, 'Compte rendu.final_protege.txt');

    reponse = { ok: '/tmp/sortie.pdf' };
    await s.fin();
    await session({ _dialogue_enregistrer: () => reponse, exporter: { erreur: 'Export possible en .docx ou en .txt.' } });
    await protegerDepuisAccueil();
    await s.page.getByRole('button', { name: 'Exporter le document protégé' }).click();
    await s.page.getByRole('alert').filter({ hasText: 'Export possible en .docx ou en .txt.' }).waitFor();
    assert.deepEqual(appelsDe(s, 'exporter').map((a) => a.arguments), [{ texte: resultatExemple.texte_protege, chemin: '/tmp/sortie.pdf' }]);
    assert.equal(await pageDocument().textContent(), resultatExemple.texte_protege);
    assert.equal(await s.page.getByTestId('notice').textContent(), 'Word · Texte');
    await s.page.getByRole('button', { name: 'Masquer' }).click();
    assert.equal(await s.page.getByRole('alert').count(), 0);
  });

  test('notices leave after 2,500 ms; a new one restarts the delay', async () => {
    await session({ _dialogue_enregistrer: { ok: '/tmp/sortie.docx' } });
    await s.contexte.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: s.harnais.origine });
    await protegerDepuisAccueil();
    await s.page.clock.install();
    const notice = s.page.getByTestId('notice');
    await s.page.getByRole('button', { name: 'Exporter le document protégé' }).click();
    await notice.filter({ hasText: 'Document protégé exporté.' }).waitFor();
    await s.page.clock.runFor(2000);
    await exporterVia('Copier le texte protégé');
    await notice.filter({ hasText: 'Texte protégé copié.' }).waitFor();
    assert.equal(await s.page.evaluate(() => navigator.clipboard.readText()), resultatExemple.texte_protege);
    await s.page.clock.runFor(2000);
    assert.equal(await notice.textContent(), 'Texte protégé copié.');
    await s.page.clock.runFor(600);
    await notice.filter({ hasText: 'Word · Texte' }).waitFor();
  });
});

describe('protecting from the page', () => {
  test('Ctrl-Enter sends the text untrimmed; blank or engine not ready does nothing', async () => {
    await session();
    await ecranVide();
    const zone = s.page.getByLabel('Texte à protéger');
    const bouton = s.page.getByRole('button', { name: 'Protéger ce texte' });
    await zone.fill('  \n ');
    assert.equal(await bouton.isDisabled(), true);
    await zone.press('Control+Enter');
    await pause();
    assert.equal(appelsDe(s, 'pseudonymiser_texte').length, 1, 'only the one from the home page');
    assert.equal(await s.page.getByText('4 caractères').count(), 0);
    await zone.fill(' Mme 😀 Durand\n');
    assert.equal(await s.page.getByText('15 caractères · ⌘/Ctrl + Entrée').count(), 1);
    await zone.press('Control+Enter');
    const appels = await attendreAppels(s, 'pseudonymiser_texte', 2);
    assert.deepEqual(appels[1].arguments, { texte: ' Mme 😀 Durand\n' });
  });

  test('"Coller un texte" closes the document and focuses the box', async () => {
    await session();
    await protegerDepuisAccueil();
    await s.page.getByRole('button', { name: 'Autres options' }).first().click();
    await s.page.getByRole('menuitem', { name: 'Coller un texte' }).click();
    const zone = s.page.getByLabel('Texte à protéger');
    await zone.waitFor();
    assert.equal(await zone.evaluate((e) => e === document.activeElement), true);
    assert.equal(await s.page.getByText('Aucun document.', { exact: false }).count(), 1);
  });

  test('a protection that never answers keeps the wait and the controls off; the sidebar still works', async () => {
    await session({ pseudonymiser_texte: (a) => (a.texte === 'lent' ? JAMAIS : { ok: resultatDe(a.texte, valeursExemple) }) });
    await ecranVide();
    await s.page.getByLabel('Texte à protéger').fill('lent');
    await s.page.getByRole('button', { name: 'Protéger ce texte' }).dblclick();
    await s.page.getByText('Analyse sur cet ordinateur…').waitFor();
    await pause(300);
    assert.equal(appelsDe(s, 'pseudonymiser_texte').filter((a) => a.arguments.texte === 'lent').length, 1);
    assert.equal(await s.page.getByRole('button', { name: 'Ajouter un document' }).isDisabled(), true);
    assert.equal(await s.page.getByText('Lecture du document…').count(), 1);
    await s.page.getByRole('button', { name: 'Historique', exact: true }).click();
    await s.page.locator('main > section[aria-label="Historique"]').waitFor();
  });

  test('the engine lost mid-run shows the failure and keeps the earlier result', async () => {
    const perdu = "Le pilote de commandes s'est arrêté.";
    await session({ pseudonymiser_texte: (a) => (a.texte.startsWith('Compte') ? { ok: resultatExemple } : { erreur: perdu }) });
    await protegerDepuisAccueil();
    await s.page.getByRole('button', { name: 'Autres options' }).first().click();
    await s.page.getByRole('menuitem', { name: 'Coller un texte' }).click();
    // closing forgets the result: protect again, then fail on a second text from the home page
    await s.page.getByLabel('Texte à protéger').fill(exempleFrancais);
    await s.page.getByRole('button', { name: 'Protéger ce texte' }).click();
    await pageDocument().waitFor();
    await s.page.getByRole('navigation').getByRole('button', { name: 'Accueil' }).click();
    await s.page.getByLabel('Question ou texte').fill('autre');
    await s.page.getByTestId('action-proteger').click();
    await s.page.getByRole('alert').filter({ hasText: perdu }).waitFor();
    assert.equal(await pageDocument().textContent(), resultatExemple.texte_protege);
  });

  test('engine not ready: adding a document and protecting are off', async () => {
    await session({ etat_moteur: { ok: etatChargement }, pseudonymiser_texte: { ok: resultatExemple } });
    await ouvrirAccueil(s);
    // the home page cannot protect yet: a drop reaches the page
    s.harnais.pousser({ evenement: '_depot', donnees: { type: 'drop', chemins: ['/tmp/a.txt'] } });
    await s.page.getByRole('tab', { name: 'Aperçu et correction' }).waitFor();
    await s.page.getByRole('button', { name: 'Fermer le document' }).click();
    await s.page.getByLabel('Texte à protéger').fill('Mme Durand');
    assert.equal(await s.page.getByRole('button', { name: 'Protéger ce texte' }).isDisabled(), true);
    assert.equal(await s.page.getByRole('button', { name: 'Ajouter un document' }).isDisabled(), true);
  });
});
