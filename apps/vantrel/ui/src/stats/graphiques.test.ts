import { describe, expect, test } from 'vitest';
import { comparisonBars, couleurs, lineScale, positionStrip, seriesChart } from './graphiques';

const pt = (period: string, value: unknown, extra: object = {}) => ({ period, value, display: String(value), label: period, ...extra });

describe('series chart', () => {
  test('path: one decimal, a comma between x and y, move-to then line-to', () => {
    const s = seriesChart({ lines: [{ role: 'target', label: 'Somme', points: [pt('2020', 10), pt('2021', 20), pt('2022', 30)] }] })!;
    // Domain [8.8, 31.2] onto 128 … 12; periods at x 8, 137, 266.
    expect(s.lignes[0]!.chemins).toEqual(['M8.0,121.8 L137.0,70.0 L266.0,18.2']);
    expect(s.lignes[0]!.dernier!.display).toBe('30');
    expect(s.lignes[0]!.dernier!.y).toBeCloseTo(21.21, 2);
  });

  test('a point without a number ends the run; its period still takes a place', () => {
    for (const absent of [null, undefined, NaN, Infinity, '20', 1e400]) {
      const s = seriesChart({ lines: [{ role: 'target', points: [pt('2020', 10), pt('2021', absent), pt('2022', 30)] }] })!;
      expect(s.lignes[0]!.chemins).toEqual(['M8.0,121.8', 'M266.0,18.2']);
      expect(s.lignes[0]!.marqueurs.map((m) => m.x)).toEqual([8, 266]);
    }
  });

  test('periods are sorted as text, whatever the order of the points', () => {
    const s = seriesChart({ lines: [{ role: 'national', points: [pt('9', 10), pt('10', 30)] }] })!;
    expect(s.lignes[0]!.chemins).toEqual(['M266.0,121.8 L8.0,18.2']);
    expect([s.debut, s.fin]).toEqual(['10', '9']);
  });

  test('fewer than two periods, or no value at all, draw no chart', () => {
    expect(seriesChart({ lines: [{ role: 'target', points: [pt('2020', 1)] }, { role: 'national', points: [pt('2020', 2)] }] })).toBeNull();
    expect(seriesChart({ lines: [{ role: 'target', points: [pt('2020', null), pt('2021', null)] }] })).toBeNull();
    expect(seriesChart({ lines: 'x' })).toBeNull();
  });

  test('axis: the short labels of the target line, else the first and last periods', () => {
    const avec = seriesChart({
      lines: [
        { role: 'national', points: [pt('2018', 1), pt('2024', 2)] },
        { role: 'target', points: [pt('2019', 1, { short: '19' }), pt('2023', 2, { short: '23' })] },
      ],
    })!;
    expect([avec.debut, avec.fin]).toEqual(['19', '23']);
    const sans = seriesChart({
      lines: [
        { role: 'group_median', points: [pt('2021', 1, { short: '21' }), pt('2019', 2)] },
        { role: 'national', points: [pt('2020', 1)] },
      ],
    })!;
    expect([sans.debut, sans.fin]).toEqual(['2019', '2021']);
  });

  test('target markers: hover title, provisional points hollow; other lines have none', () => {
    const s = seriesChart({
      lines: [
        { role: 'target', label: 'Somme', points: [pt('2022', 1, { display: '1,0' }), pt('2023', 2, { display: '2,0', provisional: true })] },
        { role: 'group_median', label: 'Groupe', points: [pt('2022', 1), pt('2023', 2)] },
      ],
    })!;
    expect(s.lignes[0]!.marqueurs.map((m) => [m.provisoire, m.titre])).toEqual([
      [false, 'Somme, 2022 : 1,0'],
      [true, 'Somme, 2023 : 2,0 (provisoire)'],
    ]);
    expect(s.lignes[1]!.marqueurs).toEqual([]);
    expect(s.lignes.map((l) => [l.style.couleur, l.style.tirets])).toEqual([
      [couleurs.teal, undefined],
      [couleurs.sandDark, '5 3'],
    ]);
  });
});

test('50 lines of 1,000 points, some of them not numbers, give finite paths', () => {
  const lines = Array.from({ length: 50 }, (_, l) => ({
    role: l === 0 ? 'target' : 'national',
    points: Array.from({ length: 1000 }, (_, p) => pt(String(10000 + p), p % 97 === 0 ? 'x' : l * 1e6 + p)),
  }));
  const s = seriesChart({ lines })!;
  expect(s.lignes).toHaveLength(50);
  expect(s.lignes[0]!.chemins).toHaveLength(11);
  expect(s.lignes.flatMap((l) => l.chemins).join(' ')).toMatch(/^[ML0-9., -]+$/);
  expect(s.lignes[0]!.marqueurs).toHaveLength(1000 - 11);
});

describe('position strip', () => {
  const bloc = (kind: string, cible: number, autres: number[], extra: object = {}) => ({
    kind,
    target: { label: 'Somme', display: 'v', value: cible },
    group: { label: 'g', peers: autres.map((value, i) => ({ label: `p${i}`, display: String(value), value })), median: { label: 'Médiane', display: 'm' }, gap: { display: 'e' } },
    ...extra,
  });

  test('the target label stays within 40 … 280 at both ends', () => {
    const bas = positionStrip(bloc('position', 0, [100]))!;
    const haut = positionStrip(bloc('position', 100, [0]))!;
    expect(bas.cible.x).toBeCloseTo(29.64, 2);
    expect(bas.cible.etiquetteX).toBe(40);
    expect(haut.cible.x).toBeCloseTo(290.36, 2);
    expect(haut.cible.etiquetteX).toBe(280);
    expect(positionStrip(bloc('position', 50, [0, 100]))!.cible.etiquetteX).toBe(160);
  });

  test('a size-biased position target is sand-dark; an evolution one never is', () => {
    expect(positionStrip(bloc('position', 1, [2], { size_biased: true }))!.cible.couleur).toBe(couleurs.sandDark);
    expect(positionStrip(bloc('position', 1, [2]))!.cible.couleur).toBe(couleurs.teal);
    expect(positionStrip(bloc('evolution_position', 1, [2], { size_biased: true }))!.cible.couleur).toBe(couleurs.teal);
  });

  test('the zero line shows only on a signed strip whose domain spans 0', () => {
    const signe = positionStrip(bloc('evolution_position', 2, [5]))!;
    expect(signe.zero).toBeCloseTo(14 + (0.3 / 5.6) * 292, 6);
    expect(positionStrip(bloc('evolution_position', -2, [-5]))!.zero).not.toBeNull();
    expect(positionStrip(bloc('position', -2, [5]))!.zero).toBeNull();
  });

  test('peers without a number are left out; no target value, no strip', () => {
    const b = bloc('position', 1, [2]);
    b.group.peers.push({ label: 'x', display: 'n.d.', value: NaN }, { label: 'y', display: '3', value: '3' as unknown as number });
    expect(positionStrip(b)!.pairs.map((p) => p.titre)).toEqual(['p0 : 2']);
    expect(positionStrip({ ...bloc('position', 1, [2]), target: { label: 'S', display: 'n.d.' } })).toBeNull();
    expect(positionStrip({ kind: 'position', target: { value: Infinity } })).toBeNull();
  });

  test('median and national marks carry their hover titles', () => {
    const b = { ...bloc('position', 1, [3]), national: { label: 'France', point: { display: '2,0', value: 2 } } };
    b.group.median = { label: 'Médiane', display: '3,0', value: 3 } as typeof b.group.median;
    const s = positionStrip(b)!;
    expect([s.mediane?.titre, s.national?.titre, s.cible.titre]).toEqual(['Médiane : 3,0', 'France : 2,0', 'Somme : v']);
    expect(s.national!.x).toBe(160);
  });
});

describe('line scale', () => {
  test.each<[string, Record<string, unknown>, number, number | null]>([
    ['inside', { min: 0, max: 10, target: 5, group_median: 2.5 }, 150, 79],
    ['above max sits at the right end', { min: 0, max: 10, target: 20, group_median: -3 }, 292, 8],
    ['below min sits at the left end', { min: 0, max: 10, target: -5 }, 8, null],
    ['min equal to max puts every mark at 8', { min: 5, max: 5, target: 7, group_median: 3 }, 8, 8],
  ])('%s', (_, scale, cible, mediane) => {
    const e = lineScale(scale)!;
    expect(e.cible).toBe(cible);
    expect(e.mediane).toBe(mediane);
  });

  test('without numeric bounds or target, no scale', () => {
    expect(lineScale({ min: '0', max: 10, target: 5 })).toBeNull();
    expect(lineScale({ min: 0, max: 10 })).toBeNull();
    expect(lineScale({ min: -1.7e308, max: 1.7e308, target: 0 })).toBeNull();
  });
});

describe('comparison bars', () => {
  test('widths relative to the largest value; missing or negative values draw nothing', () => {
    expect(comparisonBars([{ value: 50 }, { value: 100 }, {}, { value: -5 }])).toEqual([50, 100, 0, 0]);
  });
  test.each([[[{ value: 0 }, { value: 0 }]], [[{ value: -1 }, {}]], [[{ value: NaN }, { value: '3' }]], [[]]])('no value above 0: no rows (%j)', (rows) => {
    expect(comparisonBars(rows)).toBeNull();
  });
});
