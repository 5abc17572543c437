// The statistics panel in Chromium, mounted by the test gallery.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ouvrir, ouvrirGalerie } from './outils.mjs';

const captures = fileURLToPath(new URL('../captures', import.meta.url));
const fixture = (nom) => JSON.parse(readFileSync(new URL(`../tests/fixtures/stats/${nom}.json`, import.meta.url), 'utf8'));

describe('statistics panel', () => {
  let s;
  before(async () => {
    s = await ouvrir();
    await ouvrirGalerie(s);
  });
  after(() => s?.fin());

  /** Mounts a view in the gallery's slot and gives the slot. */
  async function monter(vue) {
    const avant = await s.page.getByTestId('stats-essai').getAttribute('data-rendu');
    const accepte = await s.page.evaluate((v) => window.__stats(v), vue);
    await s.page.waitForFunction((n) => document.querySelector('[data-testid="stats-essai"]').dataset.rendu !== n, avant);
    return { accepte, zone: s.page.getByTestId('stats-essai') };
  }

  test('every chart is an image named by its summary', async () => {
    const vue = fixture('departement');
    const panneau = s.page.getByTestId('stats-departement');
    // The comparison sits in a secondary card: open it first.
    await panneau.getByText('Places en établissement — Somme et voisins').click();
    const attendus = [
      vue.cards[0].blocks[0].summary,
      vue.cards[0].blocks[1].summary,
      vue.cards[1].blocks[0].summary,
      vue.cards[2].blocks[0].summary,
      ...vue.cards[4].blocks[0].rubrics[0].lines.map((l) => l.summary),
    ];
    for (const nom of attendus) assert.equal(await panneau.getByRole('img', { name: nom, exact: true }).count(), 1, nom);
    assert.equal(await panneau.getByRole('img').count(), attendus.length);
  });

  test('the section is named by its heading and carries the bundle', async () => {
    const section = s.page.getByTestId('stats-departement').getByRole('region', { name: 'Repères statistiques' });
    assert.equal(await section.getAttribute('data-bundle'), 'drees-2025-11');
    const articles = await section.getByRole('article').evaluateAll((as) => as.map((a) => a.getAttribute('aria-label')));
    assert.deepEqual(articles, [
      "Bénéficiaires de l'APA à domicile, Somme, 2023",
      'Évolution du taux, 2019-2023',
      'Pour aller plus loin, Somme',
      'Portrait : Somme, Personnes âgées',
    ]);
  });

  test('value tables open one by one and report their state', async () => {
    const panneau = s.page.getByTestId('stats-departement');
    const boutons = panneau.getByRole('button', { name: 'Voir les valeurs' });
    const n = await boutons.count();
    assert.ok(n >= 3, String(n));
    const premier = boutons.first();
    assert.equal(await premier.getAttribute('aria-expanded'), 'false');
    await premier.click();
    const ouvert = panneau.getByRole('button', { name: 'Masquer les valeurs' });
    assert.equal(await ouvert.count(), 1);
    assert.equal(await ouvert.getAttribute('aria-expanded'), 'true');
    const table = panneau.getByRole('table', { name: 'Taux pour 1 000 personnes de 60 ans ou plus' });
    const lignes = await table.getByRole('row').allTextContents();
    // Target, six peers with or without a value, then France.
    assert.equal(lignes.length, 8);
    assert.deepEqual([lignes[0], lignes[5], lignes[7]], ['Somme22,4 ‰', 'Haute-Marnen.d.', 'France20,3 ‰']);
    await ouvert.click();
    assert.equal(await premier.getAttribute('aria-expanded'), 'false');
    assert.equal(await panneau.getByRole('table').count(), 0);
  });

  test('disclosures start closed: secondary cards, definitions, group medians', async () => {
    const { zone } = await monter(fixture('departement'));
    const ouverts = await zone.locator('details').evaluateAll((ds) => ds.map((d) => d.open));
    assert.equal(ouverts.length, 3);
    assert.ok(ouverts.every((o) => !o));
    assert.equal(await zone.getByText('Allocataires de l\'APA payés au titre du mois de décembre.').isVisible(), false);
    await zone.getByText('Définition et source').click();
    assert.equal(await zone.getByText('Allocataires de l\'APA payés au titre du mois de décembre.').isVisible(), true);
    assert.equal(await zone.getByText('France hors Mayotte').isVisible(), true);
  });

  test('a card that throws is left out; the other cards and the answer stay', async () => {
    const rep = s.page.getByTestId('stats-fautive');
    assert.deepEqual(await rep.getByRole('article').evaluateAll((as) => as.map((a) => a.getAttribute('aria-label'))), ['Avant, Somme', 'Après, Somme']);
    assert.equal(await rep.getByText('Texte de la réponse (carte fautive).').isVisible(), true);
    const tout = s.page.getByTestId('stats-panneau-fautif');
    assert.equal(await tout.getByRole('region').count(), 0);
    assert.equal(await tout.getByText('Texte de la réponse (panneau fautif).').isVisible(), true);
    assert.equal(await s.page.getByRole('heading', { name: 'Statistiques', exact: true }).isVisible(), true);
  });

  test('texts holding HTML stay texts; long texts and many cards draw', async () => {
    const long = 'é'.repeat(10_000);
    const cartes = Array.from({ length: 200 }, (_, i) => ({
      id: String(i),
      layout: 'main',
      title: i === 0 ? '<img src=x onerror="window.__xss=1">' : `Carte ${i}`,
      subtitle: i === 0 ? long : 'Somme',
      blocks: [{ kind: 'evolution', from: { display: i === 1 ? long : '1', label: '2018' }, to: { display: '2', label: '2023' }, change: { display: '+1' }, summary: `évolution ${i}` }],
    }));
    const { accepte, zone } = await monter({ schema_version: 'stats.view.v1', display: 'full', bundle_id: '"><b>', cards: cartes, sources: [] });
    assert.equal(accepte, true);
    assert.equal(await zone.getByRole('article').count(), 200);
    assert.equal(await zone.locator('img').count(), 0);
    assert.equal(await s.page.evaluate(() => window.__xss), undefined);
    assert.equal(await zone.locator('section').getAttribute('data-bundle'), '"><b>');
    assert.equal(await zone.locator('b').count(), 0);
  });

  test('a view refused by the validation draws no panel', async () => {
    const { accepte, zone } = await monter({ schema_version: 'stats.view.v2', display: 'full', cards: [], sources: [] });
    assert.equal(accepte, false);
    assert.equal(await zone.locator('section').count(), 0);
  });

  test('screenshots of the full view, the notice view and each block kind', async () => {
    mkdirSync(captures, { recursive: true });
    await s.page.evaluate(() => document.fonts.ready);
    await s.page.getByTestId('stats-departement').screenshot({ path: `${captures}/stats-departement.png` });
    await s.page.getByTestId('stats-avis').screenshot({ path: `${captures}/stats-avis.png` });
    for (const nom of ['position', 'evolution_position', 'series', 'comparison', 'portrait']) {
      const { zone } = await monter(fixture(nom));
      await zone.screenshot({ path: `${captures}/stats-${nom}.png` });
    }
  });
});
