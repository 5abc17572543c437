import { describe, expect, test } from 'vitest';
import { Building2, Flag } from 'lucide-react';
import { rubricIcon, rubricIcons } from './icones';
import { isDrawableBlock, isKnownBlock, knownBlockKinds, nombre, ordinal, parseStatsView, placeLinear, valueDomain } from './vue';

const valide = { schema_version: 'stats.view.v1', display: 'full', cards: [], sources: [] };

describe('parseStatsView', () => {
  test.each<[string, unknown, boolean]>([
    ['v1', valide, true],
    ['v1.2', { ...valide, schema_version: 'stats.view.v1.2' }, true],
    ['v10 starts with v1', { ...valide, schema_version: 'stats.view.v10' }, true],
    ['notice display', { ...valide, display: 'notice' }, true],
    ['v2', { ...valide, schema_version: 'stats.view.v2' }, false],
    ['version as a number', { ...valide, schema_version: 1 }, false],
    ['no version', { display: 'full', cards: [], sources: [] }, false],
    ['prefix elsewhere', { ...valide, schema_version: 'x-stats.view.v1' }, false],
    ['display none', { ...valide, display: 'none' }, false],
    ['no display', { schema_version: 'stats.view.v1', cards: [], sources: [] }, false],
    ['cards an object', { ...valide, cards: {} }, false],
    ['cards a string', { ...valide, cards: 'a' }, false],
    ['sources absent', { schema_version: 'stats.view.v1', display: 'full', cards: [] }, false],
    ['sources null', { ...valide, sources: null }, false],
    ['null', null, false],
    ['absent', undefined, false],
    ['string', 'stats.view.v1', false],
    ['number', 3, false],
    ['boolean', true, false],
    ['array', [valide], false],
  ])('%s', (_, donnees, accepte) => {
    expect(parseStatsView(donnees)).toBe(accepte ? donnees : null);
  });

  test('the member view is the candidate when present; null or absent means the data itself', () => {
    expect(parseStatsView({ view: valide })).toBe(valide);
    const lui = { ...valide, view: null };
    expect(parseStatsView(lui)).toBe(lui);
    expect(parseStatsView({ view: 'stats' })).toBeNull();
    // A valid top level does not save an invalid view member.
    expect(parseStatsView({ ...valide, view: { ...valide, display: 'none' } })).toBeNull();
  });
});

describe('blocks', () => {
  test('known kinds are exactly the nine drawn ones', () => {
    expect(knownBlockKinds.every((kind) => isKnownBlock({ kind }))).toBe(true);
    for (const b of [{ kind: 'carte' }, { kind: 'Position' }, { kind: 3 }, {}, null, 'position', ['position']])
      expect(isKnownBlock(b)).toBe(false);
  });

  const cible = { label: 'Somme', display: '1', value: 1 };
  const groupe = { label: 'g', observed: 1, expected: 1, peers: [], median: { display: '1' }, gap: { display: '0' } };
  test.each<[string, unknown, boolean]>([
    ['position with target', { kind: 'position', target: cible }, true],
    ['position without target', { kind: 'position' }, false],
    ['evolution_position with a target a string', { kind: 'evolution_position', target: 'x' }, false],
    ['group complete', { kind: 'position', target: cible, group: groupe }, true],
    ['group without median', { kind: 'position', target: cible, group: { ...groupe, median: undefined } }, false],
    ['group without gap', { kind: 'evolution_position', target: cible, group: { ...groupe, gap: null } }, false],
    ['series with points', { kind: 'series', lines: [{ points: [] }] }, true],
    ['series line without points', { kind: 'series', lines: [{ points: [] }, { role: 'target' }] }, false],
    ['redirect', { kind: 'redirect' }, true],
    ['unknown kind', { kind: 'carte', target: cible }, false],
  ])('%s', (_, bloc, dessinable) => {
    expect(isDrawableBlock(bloc)).toBe(dessinable);
  });
});

describe('value domain', () => {
  test.each<[string, number[], boolean, number, number]>([
    ['single value 50', [50], false, 48.88, 51.12],
    ['spread', [10, 60], false, 7, 63],
    ['signed positives reach below 0', [2, 5], true, -0.3, 5.3],
    ['two equal negatives', [-4, -4], false, -5.12, -2.88],
    ['signed equal negatives include 0', [-4, -4], true, -4.24, 0.24],
  ])('%s', (_, valeurs, signe, bas, haut) => {
    const d = valueDomain(valeurs, signe)!;
    expect(d[0]).toBeCloseTo(bas, 10);
    expect(d[1]).toBeCloseTo(haut, 10);
  });

  test('nothing to place, or a span beyond a number, gives no domain', () => {
    expect(valueDomain([])).toBeNull();
    expect(valueDomain([-1e308, 1e308])).toBeNull();
    expect(valueDomain([NaN, Infinity])).toBeNull();
  });

  test('placement runs either way, vertical axes upside down', () => {
    expect(placeLinear(5, [0, 10], 14, 306)).toBe(160);
    expect(placeLinear(0, [0, 10], 128, 12)).toBe(128);
    expect(placeLinear(10, [0, 10], 128, 12)).toBe(12);
    expect(placeLinear(2.5, [0, 10], 128, 12)).toBe(99);
  });
});

test('numbers: only finite ones count', () => {
  expect([1, 0, -2.5, NaN, Infinity, -Infinity, '3', null, undefined, {}].map(nombre)).toEqual([1, 0, -2.5, null, null, null, null, null, null, null]);
});

test('ordinals', () => {
  expect([1, 2, 3, 11].map(ordinal)).toEqual(['1er', '2e', '3e', '11e']);
});

test('rubric icons: eight distinct ones; any other key takes the one of "offre"', () => {
  expect(new Set(Object.values(rubricIcons)).size).toBe(8);
  expect(rubricIcon('vantrel_nationaux')).toBe(Flag);
  for (const cle of ['inconnue', 'toString', '__proto__', 3, undefined]) expect(rubricIcon(cle)).toBe(Building2);
});
