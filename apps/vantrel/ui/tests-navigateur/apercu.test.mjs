// The question composer and the protection preview in Chromium, mounted by the test gallery on
// records built from a recorded preview answer.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ouvrir, ouvrirGalerie } from './outils.mjs';
import { attendreAppels } from './aides.mjs';

const captures = fileURLToPath(new URL('../captures', import.meta.url));

describe('protection preview and composer', () => {
  let s;
  let dialogue = null;
  before(async () => {
    s = await ouvrir({
      scenario: { commandes: { _dialogue_ouvrir: () => ({ ok: dialogue }), ouvrir_lien: { ok: null } } },
    });
    await ouvrirGalerie(s);
  });
  after(() => s?.fin());

  const journal = () => s.page.getByTestId('journal').locator('li').allTextContents();
  const message = (id) => s.page.getByTestId(`message-${id}`);
  const confirmer = (id) => message(id).getByRole('button', { name: "Confirmer l'envoi" });

  test('the question with its values marked, the summary line and its detail; screenshot', async () => {
    const m = message('apercu');
    const marques = await m.locator('[data-valeur]').evaluateAll((ns) => ns.map((n) => [n.firstChild.textContent, n.title]));
    assert.deepEqual(marques, [
      ['Claire Fontaine', 'personne · remplacé par « <PER_1> »'],
      ['Julien Marchand', 'personne · remplacé par « <PER_2> »'],
      ['CCAS de Villeurbanne', 'établissement · remplacé par « <ORG_1> »'],
      ['12 mars 2026', 'date · remplacé par « <DATE_1> »'],
    ]);
    // three kinds: each name once, in order of first occurrence
    assert.equal(await m.getByTestId('ligne-protection').textContent(), '4 éléments protégés · personne · établissement · date');
    await m.getByRole('button', { name: 'Voir le détail des remplacements' }).click();
    assert.equal(await m.getByTestId('detail-remplacements').locator('li').count(), 4);
    await m.getByRole('button', { name: 'Masquer le détail' }).click();
    assert.equal(await confirmer('apercu').isDisabled(), false);
    await confirmer('apercu').click();
    assert.ok((await journal()).includes('confirmer apercu'));
    mkdirSync(captures, { recursive: true });
    await m.screenshot({ path: `${captures}/apercu-confirmation.png` });
  });

  test('clear values left: one or two, both wordings, confirmation disabled', async () => {
    for (const [id, attendu] of [
      ['en-clair-1', "Cette valeur, déjà protégée dans cette conversation, reste en clair : Fontaine. Modifiez votre texte avant l'envoi."],
      ['en-clair-2', "Ces valeurs, déjà protégées dans cette conversation, restent en clair : Fontaine, Marchand. Modifiez votre texte avant l'envoi."],
    ]) {
      assert.equal(await message(id).getByRole('alert').textContent(), attendu);
      assert.equal(await confirmer(id).isDisabled(), true);
    }
  });

  test('a failed preparation: its text, and only "Réessayer la protection" and "Modifier"', async () => {
    const m = message('echec');
    assert.match(await m.getByRole('alert').textContent(), /n'a pas pu être appliquée.*Le moteur se prépare, encore quelques secondes\.$/);
    assert.deepEqual((await m.getByRole('button').allTextContents()).map((t) => t.trim()), ['Modifier', 'Réessayer la protection']);
    await m.getByRole('button', { name: 'Réessayer la protection' }).click();
    await m.getByRole('button', { name: 'Modifier' }).click();
    const j = await journal();
    assert.ok(j.includes('réessayer echec') && j.includes('modifier echec'));
  });

  test('nothing detected, and a preparation under way', async () => {
    assert.equal(await message('rien').getByText('Aucune donnée identifiante détectée dans votre question.').count(), 1);
    assert.equal(await message('rien').getByTestId('bulle').textContent(), 'Quelles aides pour le maintien à domicile ?');
    const enCours = message('en-cours');
    assert.equal(await enCours.getByText('Protection des données identifiantes en cours avant tout envoi au modèle…').count(), 1);
    assert.equal(await enCours.getByRole('button').count(), 0);
  });

  test('a piece opens in its dialog; the note for 0, 1 and 2; a click outside closes it', async () => {
    const m = message('apercu');
    const notes = [];
    for (let i = 0; i < 3; i++) {
      await m.getByRole('button', { name: 'Voir', exact: true }).nth(i).click();
      const d = s.page.getByRole('dialog', { name: 'Pièce jointe protégée' });
      notes.push(await d.getByTestId('note-piece').textContent());
      if (i === 2) {
        assert.deepEqual(await d.locator('[data-valeur]').evaluateAll((ns) => ns.map((n) => n.firstChild.textContent)), ['Claire Fontaine', '12 mars 2026']);
        await s.page.getByTestId('fond-piece').click({ position: { x: 5, y: 5 } });
      } else if (i === 1) {
        await d.click();
        assert.equal(await d.count(), 1, 'a click inside keeps it');
        await d.getByRole('button', { name: 'Fermer' }).click();
      } else {
        await d.getByRole('button', { name: 'Fermer' }).click();
      }
      await d.waitFor({ state: 'detached' });
    }
    assert.deepEqual(notes, [
      '0 entité identifiante protégée qui sera remplacée par du texte neutre.',
      '1 entité identifiante protégée qui sera remplacée par du texte neutre.',
      '2 entités identifiantes protégées qui seront remplacées par du texte neutre.',
    ]);
  });

  test('composer: Enter sends trimmed, Shift-Enter adds a line, blank or disabled does nothing', async () => {
    const c = s.page.getByTestId('compositeur');
    const zone = c.getByRole('textbox', { name: 'Posez votre question métier…' });
    const envoyer = c.getByRole('button', { name: 'Envoyer' });
    const questions = async () => (await journal()).filter((l) => l.startsWith('question '));
    await zone.fill('   ');
    assert.equal(await envoyer.isDisabled(), true);
    await zone.press('Enter');
    assert.deepEqual(await questions(), []);
    await zone.fill('  Première ligne');
    await zone.press('Shift+Enter');
    await zone.pressSequentially('seconde  ');
    assert.equal(await zone.inputValue(), '  Première ligne\nseconde  ');
    await zone.press('Enter');
    assert.deepEqual(await questions(), ['question "Première ligne\\nseconde"']);
    await s.page.getByLabel('Compositeur désactivé').check();
    assert.equal(await envoyer.isDisabled(), true);
    assert.equal(await c.getByRole('button', { name: 'Joindre une pièce jointe' }).getAttribute('tabindex'), '-1');
    await envoyer.click({ force: true });
    assert.equal((await questions()).length, 1);
    await s.page.getByLabel('Compositeur désactivé').uncheck();
  });

  test('composer: a second attachment replaces the first; a back-slash path gives its last part', async () => {
    const c = s.page.getByTestId('compositeur');
    const joindre = c.getByRole('button', { name: 'Joindre une pièce jointe' });
    dialogue = '/home/claire/Documents/bilan.pdf';
    await joindre.click();
    await c.getByTestId('piece-jointe').getByText('bilan.pdf').waitFor();
    const [appel] = await attendreAppels(s, '_dialogue_ouvrir');
    assert.deepEqual(appel.arguments.filtres, [{ nom: 'Documents', extensions: ['txt', 'docx', 'pdf'] }]);
    dialogue = 'C:\\Users\\claire\\Mes documents\\note.docx';
    await joindre.click();
    await c.getByTestId('piece-jointe').getByText('note.docx', { exact: true }).waitFor();
    assert.deepEqual(JSON.parse(await c.getAttribute('data-piece')), { chemin: dialogue, nom: 'note.docx' });
    dialogue = null;
    await joindre.click();
    await attendreAppels(s, '_dialogue_ouvrir', 3);
    assert.equal(await c.getByTestId('piece-jointe').count(), 1, 'a cancelled dialog keeps the attachment');
    await c.getByRole('button', { name: 'Retirer la pièce jointe' }).click();
    assert.equal(await c.getByTestId('piece-jointe').count(), 0);
  });

  test('the protection switch stays on; the help opens the publisher page', async () => {
    const c = s.page.getByTestId('compositeur');
    const sw = c.getByRole('switch', { name: 'Protection des données identifiantes' });
    await sw.click();
    assert.equal(await sw.getAttribute('aria-checked'), 'true');
    await c.getByRole('button', { name: 'En savoir plus sur la protection des données identifiantes' }).click();
    const [lien] = await attendreAppels(s, 'ouvrir_lien');
    assert.match(lien.arguments.url, /\/protection-donnees$/);
  });
});
