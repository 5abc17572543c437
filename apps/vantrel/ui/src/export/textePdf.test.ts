import { describe, expect, test } from 'vitest';
import { marqueurListe, morceaux, nettoyer, poidsColonnes, raccourcir } from './textePdf';

describe('clean-up for the faces of the PDF', () => {
  test.each([
    ['✅ fait', '✓ fait'],
    ['✅\uFE0F fait', '✓ fait'],
    ['✔\uFE0F ☑ ok', '✓ ✓ ok'],
    ['❌ non ✗ ✘\uFE0F', '× non × ×'],
    ['a ⇒ b', 'a → b'],
    ['a ↔ b', 'a ←→ b'],
    ['12\u202F500 €', '12\u00A0500 €'],
    ['peut\u2011être', 'peut-être'],
    ['Bravo 🎉\uFE0F !', 'Bravo  !'],
    ['Bravo 👍 !', 'Bravo  !'],
    ['© ® ™ marque', '   marque'],
    ['hausse ↗ baisse ↘', 'hausse ↗ baisse ↘'],
    ['œuvre « citée » l’été', 'œuvre « citée » l’été'],
  ])('%j becomes %j', (avant, apres) => {
    expect(nettoyer(avant)).toBe(apres);
  });

  test('arrows and check marks are cut out as Spectral pieces', () => {
    expect(morceaux('✅ validé ⇒ suite ↗')).toEqual([
      { texte: '✓', spectral: true },
      { texte: ' validé ', spectral: false },
      { texte: '→', spectral: true },
      { texte: ' suite ', spectral: false },
      { texte: '↗', spectral: true },
    ]);
    expect(morceaux('a ↔ b')).toEqual([
      { texte: 'a ', spectral: false },
      { texte: '←', spectral: true },
      { texte: '→', spectral: true },
      { texte: ' b', spectral: false },
    ]);
  });

  test('a text without those glyphs stays one piece', () => {
    expect(morceaux('Aucune flèche ici, ni coche.')).toEqual([{ texte: 'Aucune flèche ici, ni coche.', spectral: false }]);
  });
});

describe('shortening a snippet', () => {
  test.each([
    ['300 characters without space keep 280 and get the ellipsis', 'a'.repeat(300), 'a'.repeat(280) + '…'],
    ['exactly 280 stay whole', 'b'.repeat(280), 'b'.repeat(280)],
    ['runs of # * _ ` > | become one space', '## Titre **gras** `code` > cité | cellule', 'Titre gras code cité cellule'],
    ['white space runs collapse and ends are trimmed', '  un\n\n\tdeux   trois  ', 'un deux trois'],
  ])('%s', (_nom, avant, apres) => {
    expect(raccourcir(avant)).toBe(apres);
  });

  test('a long snippet is cut at its last word boundary', () => {
    const mots = Array.from({ length: 60 }, (_, i) => `mot${i}`).join(' ');
    const court = raccourcir(mots);
    expect(court.endsWith('…')).toBe(true);
    expect(court.length).toBeLessThanOrEqual(281);
    expect(mots.startsWith(court.slice(0, -1) + ' ')).toBe(true);
  });
});

describe('table columns', () => {
  test('a 2-cell header and a 3-cell row give 3 columns; weights held within 8 … 60', () => {
    expect(poidsColonnes([[3, 500], [3, 20, 0]])).toEqual([8, 60, 8]);
  });

  test('each column weighs its longest cell', () => {
    expect(poidsColonnes([[10, 12], [25, 9]])).toEqual([25, 12]);
  });
});

describe('list markers', () => {
  test.each([
    [{ ordered: true, start: 4 }, null, 0, '4.', false],
    [{ ordered: true, start: 4 }, null, 2, '6.', false],
    [{ ordered: true, start: null }, null, 0, '1.', false],
    [{ ordered: false }, null, 1, '•', false],
    [{ ordered: false }, true, 0, '✓', true],
    [{ ordered: true, start: 3 }, false, 0, '○', true],
  ])('%j, ticked %j, item %i → %s', (liste, coche, i, texte, spectral) => {
    expect(marqueurListe(liste, coche, i)).toEqual({ texte, spectral });
  });
});
