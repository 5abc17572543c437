import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { ordinal, type StatsView } from '../stats/vue';
import { palette } from './dessinsPdf';
import { largeurPanneau } from './documentPdf';
import {
  couleursTon,
  espacerEtiquettes,
  geometrieBande,
  geometrieSerie,
  largeurDroite,
  largeurInterne,
  largeursBarres,
  PdfStatsPanel,
  sansUnite,
  uniteAffichage,
} from './StatsPdf';

const premierBloc = (vue: StatsView) => (vue.cards[0] as { blocks: Array<Record<string, unknown>> }).blocks[0]!;
const fixture = (nom: string): StatsView => JSON.parse(readFileSync(new URL(`../../tests/fixtures/stats/${nom}.json`, import.meta.url), 'utf8'));

/** Every text of a node tree, in order, joined. */
function textes(x: unknown): string {
  if (typeof x === 'string') return x;
  if (Array.isArray(x)) return x.map(textes).join('');
  if (x && typeof x === 'object') {
    const o = x as Record<string, unknown>;
    return ['text', 'stack', 'columns', 'table', 'body'].map((k) => (k in o ? textes(o[k]) : '')).join('');
  }
  return '';
}

describe('widths in the answer card', () => {
  test('blocks are 434.28 wide, the series plot ends at 382.28, the right column of a portrait line is 174', () => {
    expect(largeurPanneau).toBeCloseTo(457.78, 6);
    const w = largeurInterne(largeurPanneau);
    expect(w).toBeCloseTo(434.28, 6);
    const serie = geometrieSerie(premierBloc(fixture('series')), w);
    expect(serie!.R).toBeCloseTo(382.28, 6);
    expect(largeurDroite(w)).toBe(174);
  });
});

describe('the unit of "Territoires du groupe"', () => {
  test.each([
    ['12,5 %', '%'],
    ['−3,2 pt', 'pt'],
    ['+1\u202F250 places', 'places'],
    ['22,4 ‰', '‰'],
    ['1 352 000', ''],
    ['n.d.', ''],
    ['environ 12 %', ''],
  ])('%j gives %j', (display, unite) => {
    expect(uniteAffichage(display)).toBe(unite);
  });

  test('a peer ending with the unit is written without it; others stay whole', () => {
    expect(sansUnite('9,1 %', '%')).toBe('9,1');
    expect(sansUnite('n.d.', '%')).toBe('n.d.');
    expect(sansUnite('9,1 %', '')).toBe('9,1 %');
  });

  test('the group line writes the unit after the heading and cuts it off the peers', () => {
    const bloc = {
      kind: 'position',
      title: 'Taux',
      target: { label: 'Somme', display: '12,5 %', value: 12.5 },
      group: {
        label: 'Ruraux',
        observed: 2,
        expected: 2,
        peers: [
          { label: 'Aisne', display: '9,1 %', value: 9.1 },
          { label: 'Oise', display: 'n.d.' },
        ],
        median: { label: 'Médiane', display: '10 %', value: 10 },
        gap: { display: '+2,5 pt' },
      },
    };
    const vue = { schema_version: 'stats.view.v1', display: 'full', cards: [{ title: 'T', blocks: [bloc] }], sources: [] } as StatsView;
    const tout = textes(PdfStatsPanel(vue, largeurPanneau));
    expect(tout).toContain('Territoires du groupe (%) : Aisne 9,1 · Oise n.d.');
    expect(tout).toContain('2 territoires comparés');
  });
});

describe('series chart', () => {
  const ligne = (role: string, n: number, derniere: number, provisoires: number[] = []) => ({
    role,
    label: role,
    points: Array.from({ length: n }, (_, i) => ({
      period: String(2000 + i),
      value: i === n - 1 ? derniere : 50,
      display: i === n - 1 ? `${derniere}` : '50',
      ...(provisoires.includes(i) ? { provisional: true } : {}),
    })),
  });

  test('a target line of 24 points marks every point; one of 30 only its provisional ones', () => {
    const w = 434.28;
    const a24 = geometrieSerie({ kind: 'series', lines: [ligne('target', 24, 60)] }, w)!;
    expect(a24.lignes[0]!.marqueurs).toHaveLength(24);
    const a30 = geometrieSerie({ kind: 'series', lines: [ligne('target', 30, 60, [28, 29])] }, w)!;
    expect(a30.lignes[0]!.marqueurs.map((m) => m.provisoire)).toEqual([true, true]);
    expect(a30.provisoire).toBe(true);
  });

  test('end labels 2 pt apart are spread 9 pt apart, in the order of their values from the top', () => {
    const etiquettes = espacerEtiquettes([
      { y: 52, display: 'bas', couleur: palette.marine, gras: false },
      { y: 50, display: 'haut', couleur: palette.teal, gras: true },
      { y: 54, display: 'milieu', couleur: palette.sandDark, gras: false },
    ]);
    expect(etiquettes.map((e) => [e.display, e.y])).toEqual([
      ['haut', 50],
      ['bas', 59],
      ['milieu', 68],
    ]);
  });

  test('labels already far apart stay where their values put them', () => {
    expect(espacerEtiquettes([{ y: 10, display: 'a', couleur: '', gras: false }, { y: 40, display: 'b', couleur: '', gras: false }]).map((e) => e.y)).toEqual([10, 40]);
  });

  test('the three lines of the fixture end with labels in value order, at least 9 apart', () => {
    const g = geometrieSerie(premierBloc(fixture('series')), 434.28)!;
    expect(g.etiquettes.map((e) => e.display)).toEqual(['23,1', '22,4', '20,3']);
    expect(g.etiquettes[1]!.y - g.etiquettes[0]!.y).toBeGreaterThanOrEqual(9);
    expect([g.debut, g.fin]).toEqual(['19', '23']);
  });
});

describe('position strip', () => {
  test('values span 10 … w − 10 and a signed strip reaching below 0 gets its zero line', () => {
    const bloc = { kind: 'evolution_position', target: { label: 'S', display: '+1', value: 1 } };
    const g = geometrieBande(bloc, 434.28)!;
    expect(g.zero).not.toBeNull();
    expect(g.x(1)).toBeGreaterThan(g.zero!);
    const p = geometrieBande({ kind: 'position', target: { value: 50 } }, 434.28)!;
    expect(p.x(48.88)).toBeCloseTo(10, 6);
    expect(p.x(51.12)).toBeCloseTo(424.28, 6);
    expect(p.zero).toBeNull();
  });

  test('no strip without a numeric target', () => {
    expect(geometrieBande({ kind: 'position', target: { display: 'n.d.' } }, 434.28)).toBeNull();
  });
});

describe('comparison bars', () => {
  test('a tiny positive value still shows 1 %, an absent one nothing', () => {
    expect(largeursBarres([{ value: 1000 }, { value: 0.5 }, {}])).toEqual([100, 1, 0]);
  });
  test('no bar when no value is above 0', () => {
    expect(largeursBarres([{ value: 0 }, {}])).toBeNull();
  });
});

describe('tones, ordinals, cards', () => {
  test('an unknown tone is drawn as "info"', () => {
    expect(couleursTon('danger')).toEqual(couleursTon('info'));
    expect(couleursTon('warning')).toEqual({ fond: palette.orangePale, bord: palette.orangeLine });
  });

  test.each([
    [1, '1er'],
    [2, '2e'],
    [11, '11e'],
  ])('rank %i is written %s', (n, texte) => {
    expect(ordinal(n)).toBe(texte);
  });

  test('a notice view without cards leaves 8 pt below its notice; with cards, none', () => {
    const notice = fixture('avis');
    const marges = (vue: StatsView) => {
      const panneau = PdfStatsPanel(vue, largeurPanneau) as { table: { body: [[{ stack: Array<{ margin?: number[] }> }]] } };
      return panneau.table.body[0][0].stack[1]!.margin;
    };
    expect(marges({ ...notice, cards: [] })).toEqual([11, 8, 11, 8]);
    expect(marges({ ...notice, cards: [{ title: 'Carte', blocks: [] }] })).toEqual([11, 8, 11, 0]);
  });

  test('a secondary card shows its label and its full body, definitions included', () => {
    const vue = fixture('departement');
    const tout = textes(PdfStatsPanel(vue, largeurPanneau));
    expect(tout).toContain('REPÈRE COMPLÉMENTAIRE');
    expect(tout).toContain('DÉFINITION ET SOURCE');
    expect(tout).toContain('Places en établissement');
  });

  test('a card that throws while laid out is left out, the others drawn', () => {
    const piegee = {};
    Object.defineProperty(piegee, 'title', { get: () => { throw new Error('carte illisible'); }, enumerable: true });
    const vue = { schema_version: 'stats.view.v1', display: 'full', cards: [piegee, { title: 'Carte saine', blocks: [{ kind: 'inconnu' }] }], sources: [] } as StatsView;
    const tout = textes(PdfStatsPanel(vue, largeurPanneau));
    expect(tout).toContain('Carte saine');
  });
});
