import { describe, expect, test } from 'vitest';
import { reidentifyMessage, restorePlaceholders, valeursDe } from './placeholders';

const valeurs = valeursDe([
  ['Jean Dupont', '<PER_1>'],
  ['Résidence Les Tilleuls', '<ETAB_EHPAD_12>'],
  ['CHU de Lille', '<ORG_CH_CHU_3>'],
]);

describe('restorePlaceholders', () => {
  test.each([
    ['<PER_1>', 'Jean Dupont'],
    ['\\<PER_1\\>', 'Jean Dupont'],
    ['&lt;PER_1&gt;', 'Jean Dupont'],
    ['&lt;PER_1>', 'Jean Dupont'],
    ['<PER_1\\>', 'Jean Dupont'],
    ['\\<PER_1&gt;', 'Jean Dupont'],
    ['<ETAB_EHPAD_12>', 'Résidence Les Tilleuls'],
    ['<ORG_CH_CHU_3>', 'CHU de Lille'],
    // Not placeholders: leading zero, lower case, empty label, no number.
    ['<PER_01>', '<PER_01>'],
    ['<per_1>', '<per_1>'],
    ['<_1>', '<_1>'],
    ['<PER_>', '<PER_>'],
    ['<PER1>', '<PER1>'],
    ['<1PER_1>', '<1PER_1>'],
    // Unknown keys stay exactly as they stood, marks included.
    ['&lt;PER_9&gt;', '&lt;PER_9&gt;'],
    ['\\<PER_9\\>', '\\<PER_9\\>'],
    ['<ETAB_EHPAD_1>', '<ETAB_EHPAD_1>'],
    // Left to right, no overlap; an unclosed one is plain text.
    ['<PER_1<PER_1>>', '<PER_1Jean Dupont>'],
    ['<PER_1><PER_1>', 'Jean DupontJean Dupont'],
  ])('%s', (texte, attendu) => {
    expect(restorePlaceholders(texte, valeurs)).toBe(attendu);
  });

  test('a value holding "$&" or "$1" is inserted as written', () => {
    expect(restorePlaceholders('à <PER_1>.', valeursDe([['$& et $1', '<PER_1>']]))).toBe('à $& et $1.');
  });
});

describe('valeursDe', () => {
  test('the later pair of a placeholder wins; malformed pairs are skipped', () => {
    const v = valeursDe([['Ancien', '<PER_1>'], ['Nouveau', '<PER_1>'], ['seul'], null, [3, '<LOC_1>'], 'x']);
    expect([...v]).toEqual([['<PER_1>', 'Nouveau']]);
  });

  test.each([null, 'texte', { a: 1 }, 3])('%s gives an empty map', (brut) => {
    expect(valeursDe(brut).size).toBe(0);
  });
});

describe('reidentifyMessage', () => {
  test('offsets count UTF-16 code units, emoji in the values included', () => {
    const v = valeursDe([
      ['Zoé 👩‍⚕️ Martin', '<PER_1>'],
      ['Roubaix 🏠', '<LOC_CITY_2>'],
    ]);
    const { texte, entites } = reidentifyMessage('Madame &lt;PER_1&gt; 😀 vit à \\<LOC_CITY_2\\> avec <PER_7>.', v);
    expect(texte).toBe('Madame Zoé 👩‍⚕️ Martin 😀 vit à Roubaix 🏠 avec <PER_7>.');
    expect(entites).toEqual([
      { text: 'Zoé 👩‍⚕️ Martin', label: 'PER', start: 7, end: 7 + 'Zoé 👩‍⚕️ Martin'.length, pseudo: '<PER_1>' },
      { text: 'Roubaix 🏠', label: 'LOC_CITY', start: 33, end: 43, pseudo: '<LOC_CITY_2>' },
    ]);
    for (const e of entites) expect(texte.slice(e.start, e.end)).toBe(e.text);
  });

  test('a text without known placeholder comes back as it was, with no record', () => {
    expect(reidentifyMessage('Rien ici, sauf <PER_3>.', valeurs)).toEqual({ texte: 'Rien ici, sauf <PER_3>.', entites: [] });
  });

  test('10,000 placeholders are restored in order', () => {
    const v = new Map(Array.from({ length: 100 }, (_, i) => [`<PER_${i + 1}>`, `Nom${i + 1}`] as const));
    const stocke = Array.from({ length: 10_000 }, (_, i) => `<PER_${(i % 100) + 1}>`).join(' ');
    const { texte, entites } = reidentifyMessage(stocke, v);
    expect(entites).toHaveLength(10_000);
    expect(entites[9_999]).toMatchObject({ text: 'Nom100', pseudo: '<PER_100>' });
    expect(texte.slice(entites[9_999]!.start)).toBe('Nom100');
  });
});
