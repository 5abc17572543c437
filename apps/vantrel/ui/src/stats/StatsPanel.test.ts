// The panel's markup for views that show a rule without needing a browser.
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test } from 'vitest';
import departement from '../../tests/fixtures/stats/departement.json';
import avis from '../../tests/fixtures/stats/avis.json';
import portrait from '../../tests/fixtures/stats/portrait.json';
import series from '../../tests/fixtures/stats/series.json';
import { StatsPanel } from './StatsPanel';
import { parseStatsView, type StatsView } from './vue';

const dessin = (v: unknown) => renderToStaticMarkup(createElement(StatsPanel, { vue: parseStatsView(v)! }));
const vue = (cards: unknown[], extra: object = {}): StatsView =>
  ({ schema_version: 'stats.view.v1', display: 'full', bundle_id: 'b', cards, sources: [], ...extra }) as StatsView;
const carte = (blocks: unknown, extra: object = {}) => ({ id: 'c', layout: 'main', title: 'Titre', subtitle: 'Sous-titre', blocks, ...extra });
const compte = (html: string, motif: RegExp) => (html.match(new RegExp(motif, 'g')) ?? []).length;

describe('view notice and empty views', () => {
  test('"notice" with its notice draws the tone box, its title and its items', () => {
    const html = dessin(avis);
    expect(compte(html, /role="status"/)).toBe(1);
    expect(html).toContain('Chiffres partiels');
    expect(html).toContain('<li>Aisne : en attente</li>');
  });

  test('"notice" without notice draws none but the assumptions and the cards', () => {
    const html = dessin(vue([carte([{ kind: 'redirect', message: 'Voir FINESS.' }])], { display: 'notice', assumptions: ['Hypothèse A'] }));
    expect(html).not.toContain('role="status"');
    expect(html).toContain('Hypothèse A');
    expect(html).toContain('Voir FINESS.');
  });

  test('"full" with a notice does not draw it', () => {
    const html = dessin({ ...avis, display: 'full' });
    expect(html).not.toContain('Chiffres partiels');
    expect(html).toContain('<article');
  });

  test('an empty list of cards draws the header alone', () => {
    const html = dessin(vue([]));
    expect(html).toContain('Repères statistiques');
    expect(html).toContain('Calcul VANTREL · sources publiques');
    expect(html).not.toContain('<article');
  });
});

describe('blocks', () => {
  test('an unknown kind, or a known one lacking what it needs, is skipped; the others are drawn', () => {
    const html = dessin(departement);
    expect(html).not.toContain('Bloc inconnu');
    expect(html).toContain('Taux pour 1 000 personnes de 60 ans ou plus');
    const faute = dessin(
      vue([
        carte([
          { kind: 'position', title: 'Sans cible', summary: 's' },
          { kind: 'position', title: 'Groupe boiteux', target: { label: 'S', display: '1', value: 1 }, group: { label: 'g', peers: [] } },
          { kind: 'series', title: 'Ligne sans points', lines: [{ role: 'target', label: 'S' }] },
          { kind: 'evolution', from: { display: '1', label: '2018' }, to: { display: '2', label: '2023' }, change: { display: '+1' }, summary: 'ok' },
        ]),
      ]),
    );
    expect(faute).not.toMatch(/Sans cible|Groupe boiteux|Ligne sans points/);
    expect(faute).toContain('aria-label="ok"');
  });

  test('a comparison whose values are all 0, negative or missing draws its caption and no rows', () => {
    const html = dessin(
      vue([carte([{ kind: 'comparison', title: 'Voisins', unit: 'places', summary: 'résumé', rows: [{ territory: 'A', value: 0, display: '0' }, { territory: 'B', value: -3, display: '-3' }, { territory: 'C', display: 'n.d.' }] }])]),
    );
    expect(html).toContain('Voisins</figcaption>');
    expect(html).not.toContain('data-ligne');
    expect(html).not.toContain('résumé');
  });

  test('a series with one period: no chart, but its legend, notes and value table', () => {
    const un = structuredClone(series) as { cards: Array<{ blocks: Array<{ lines: Array<{ points: unknown[] }> }> }> };
    for (const l of un.cards[0]!.blocks[0]!.lines) l.points = l.points.slice(0, 1);
    const html = dessin(un);
    expect(html).not.toContain('viewBox="0 0 320 150"');
    expect(html).toContain('Médiane du groupe</li>');
    expect(html).toContain('2023 : donnée provisoire.');
    expect(html).toContain('Voir les valeurs');
    expect(dessin(series)).toContain('viewBox="0 0 320 150"');
  });

  test('the series path is drawn with exactly its computed d, split where a value is missing', () => {
    const pt = (period: string, value: unknown) => ({ period, value, display: String(value), label: period });
    const html = dessin(vue([carte([{ kind: 'series', title: 'S', unit_label: 'u', summary: 'résumé', lines: [{ role: 'target', label: 'Somme', points: [pt('2020', 10), pt('2021', 20), pt('2022', null), pt('2023', 30)] }] }])]));
    // Domain [8.8, 31.2] onto 128 … 12; four periods at x 8, 94, 180, 266.
    const chemins = [...html.matchAll(/<path d="([^"]*)" fill="none" stroke="#008796"/g)].map((m) => m[1]);
    expect(chemins).toEqual(['M8.0,121.8 L94.0,70.0', 'M266.0,18.2']);
  });

  test('portrait: ordinals 1er and 2e, and the chip icon by direction', () => {
    const html = dessin(portrait);
    expect(html).toContain('<strong>1er</strong> sur 6 du groupe');
    expect(html).toContain('<strong>2e</strong> sur 6 du groupe');
    const icone = (direction: unknown) =>
      dessin(vue([carte([{ kind: 'portrait', rubrics: [{ rubric: 'public', label: 'Public', lines: [{ label: 'L', display: '1', evolution: { direction, display: '+1', from_period: '2018' } }] }] }])]))
        .match(/lucide-(trending-up|trending-down|arrow-right)/g);
    expect([icone('up'), icone('down'), icone('flat'), icone('sideways'), icone(3)]).toEqual([
      ['lucide-trending-up'],
      ['lucide-trending-down'],
      ['lucide-arrow-right'],
      ['lucide-arrow-right'],
      ['lucide-arrow-right'],
    ]);
  });

  test('portrait right column: projection note, count note and the absent value', () => {
    const html = dessin(portrait);
    expect(html).toContain('Projection DREES : valeur projetée, pas une observation.');
    expect(html).toContain('France <strong>1 352 000</strong> · Effectif : pas de rang');
    expect(html).toContain('Non publié à l&#x27;échelle du département.');
    expect(html).toContain('Valeur non publiée.');
  });
});

describe('bad input', () => {
  test('NaN, infinities, texts and huge numbers never reach an attribute', () => {
    const mauvais: unknown[] = [NaN, Infinity, -Infinity, '12', 1e308, -1e308, null, {}];
    const blocs = mauvais.flatMap((v) => [
      { kind: 'position', title: 'p', summary: 's', target: { label: 'S', display: 'x', value: v }, group: { label: 'g', peers: [{ label: 'a', display: 'a', value: v }, { label: 'b', display: 'b', value: 1 }], median: { display: 'm', value: v }, gap: { display: 'e' } }, national: { label: 'F', point: { display: 'f', value: typeof v === 'number' ? -v : v } } },
      { kind: 'series', title: 's', summary: 's', lines: [{ role: 'target', label: 'S', points: [{ period: '1', value: v, display: 'a' }, { period: '2', value: 1, display: 'b' }, { period: '3', value: -1e308, display: 'c' }] }] },
      { kind: 'comparison', title: 'c', summary: 's', rows: [{ territory: 'A', value: v, display: 'a' }, { territory: 'B', value: 2, display: 'b' }] },
      { kind: 'portrait', rubrics: [{ rubric: 'offre', label: 'O', lines: [{ label: 'L', display: '1', scale: { min: v, max: 10, target: v, group_median: v, national: v } }, { label: 'M', display: '1', scale: { min: 0, max: 10, target: v, national: v } }], group: { rank: v } }] },
    ]);
    const html = dessin(vue([carte(blocs), carte('pas une liste'), 'pas une carte', null]));
    expect(html).not.toMatch(/NaN|Infinity|e\+\d/);
    expect(html).toContain('<article');
  });

  test('labels holding HTML are shown as text, and a bundle id with quotes stays in its attribute', () => {
    const html = dessin(vue([carte([{ kind: 'redirect', message: '<img src=x onerror=alert(1)>' }], { title: '<b>gras</b>' })], { bundle_id: 'a"b\'c' }));
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).toContain('&lt;b&gt;gras&lt;/b&gt;');
    expect(html).not.toContain('<img');
    expect(html).toContain('data-bundle="a&quot;b&#x27;c"');
  });
});
