// Behaviour of the shared components in Chromium, mounted by the test gallery.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ouvrir, ouvrirGalerie } from './outils.mjs';

const captures = fileURLToPath(new URL('../captures', import.meta.url));

describe('gallery', () => {
  let s;
  before(async () => {
    s = await ouvrir();
    await ouvrirGalerie(s);
  });
  after(() => s?.fin());

  const journal = () => s.page.getByTestId('journal').locator('li').allTextContents();

  test('a ChoicePill never submits its form', async () => {
    const pill = s.page.getByRole('button', { name: 'Organisation' });
    await pill.click();
    await pill.press('Enter');
    assert.equal(await pill.getAttribute('aria-pressed'), 'true');
    assert.equal(await pill.getAttribute('type'), 'button');
    assert.ok(!(await journal()).includes('formulaire envoyé'));
  });

  test('SplitButton closes its menu before the option runs', async () => {
    const fleche = s.page.getByRole('button', { name: 'Autres options' });
    assert.equal(await fleche.getAttribute('aria-haspopup'), 'menu');
    await fleche.click();
    assert.equal(await fleche.getAttribute('aria-expanded'), 'true');
    await s.page.getByRole('menuitem', { name: 'Word (.docx)' }).click();
    assert.deepEqual((await journal()).filter((l) => l.startsWith('docx')), ['docx : menu fermé']);
    assert.equal(await s.page.getByRole('menu').count(), 0);
  });

  test('SplitButton closes its menu on a press outside, not on one inside', async () => {
    const fleche = s.page.getByRole('button', { name: 'Autres options' });
    await fleche.click();
    await s.page.getByRole('menu').dispatchEvent('mousedown');
    assert.equal(await s.page.getByRole('menu').count(), 1);
    await s.page.mouse.click(5, 5);
    assert.equal(await s.page.getByRole('menu').count(), 0);
    assert.equal(await fleche.getAttribute('aria-expanded'), 'false');
  });

  test('a locked Toggle ignores clicks; a free one switches', async () => {
    const verrou = s.page.getByRole('switch', { name: 'Bascule verrouillée' });
    await verrou.click({ force: true });
    assert.equal(await verrou.getAttribute('aria-checked'), 'true');
    assert.ok(!(await journal()).includes('verrou changé'));
    const libre = s.page.getByRole('switch', { name: 'Bascule libre' });
    await libre.click();
    assert.equal(await libre.getAttribute('aria-checked'), 'true');
  });

  test('Switch asks for the opposite value and is described by its description', async () => {
    const sw = s.page.getByRole('switch', { name: 'Vérifier les mises à jour' });
    assert.equal(await sw.getAttribute('aria-checked'), 'true');
    await sw.click();
    assert.equal(await sw.getAttribute('aria-checked'), 'false');
    const decrit = await sw.getAttribute('aria-describedby');
    assert.equal(await s.page.locator(`[id="${decrit}"]`).textContent(), 'Au démarrage');
  });

  test('an auto-resizing Textarea grows with its content', async () => {
    const champ = s.page.getByLabel('Message');
    const avant = await champ.evaluate((e) => e.getBoundingClientRect().height);
    await champ.fill('une\ndeux\ntrois\nquatre');
    const apres = await champ.evaluate((e) => e.getBoundingClientRect().height);
    assert.ok(apres > avant * 2, `${avant} → ${apres}`);
  });

  test('the animated loader pulses group after group', async () => {
    const groupes = await s.page
      .getByTestId('chargeur')
      .locator('[data-groupe]')
      .evaluateAll((gs) => gs.map((g) => [getComputedStyle(g).animationName, getComputedStyle(g).animationDelay]));
    assert.deepEqual(groupes, [
      ['pulse-marque', '0s'],
      ['pulse-marque', '0.16s'],
      ['pulse-marque', '0.32s'],
      ['pulse-marque', '0.48s'],
    ]);
  });

  test('screenshot of the gallery', async () => {
    mkdirSync(captures, { recursive: true });
    await s.page.evaluate(() => document.fonts.ready);
    await s.page.screenshot({ path: `${captures}/galerie.png`, fullPage: true });
  });
});

describe('reduced motion', () => {
  let s;
  before(async () => {
    s = await ouvrir({ reducedMotion: 'reduce' });
    await ouvrirGalerie(s);
  });
  after(() => s?.fin());

  test('the loader is opaque and still', async () => {
    const groupes = await s.page
      .getByTestId('chargeur')
      .locator('[data-groupe]')
      .evaluateAll((gs) => gs.map((g) => [getComputedStyle(g).animationName, getComputedStyle(g).opacity]));
    assert.equal(groupes.length, 4);
    for (const [animation, opacite] of groupes) {
      assert.equal(animation, 'none');
      assert.equal(opacite, '1');
    }
  });

  test('the page appears without its fade-in', async () => {
    await s.page.goto(`${s.harnais.origine}/`);
    const ecran = s.page.locator('#root > div');
    await ecran.waitFor();
    assert.deepEqual(await ecran.evaluate((e) => [getComputedStyle(e).animationName, getComputedStyle(e).opacity]), ['none', '1']);
  });
});
