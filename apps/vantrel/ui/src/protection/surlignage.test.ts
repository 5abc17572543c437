import { describe, expect, test } from 'vitest';
import { decouper, type Span } from './surlignage';

/** A small seeded generator (mulberry32), so a failing case can be replayed. */
function graine(s: number) {
  return () => {
    s = (s + 0x6d2b79f5) | 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const briques = ['a', 'é', ' ', '\r\n', '\n', '😀', '𝒳', '\u200b', 'א', 'Durand', '  '];

interface Marque extends Span {
  n: number;
}

describe('decouper', () => {
  test('random texts and spans: every character once, in order, first of equal starts wins', () => {
    for (let essai = 0; essai < 400; essai++) {
      const hasard = graine(essai + 1);
      const entier = (n: number) => Math.floor(hasard() * n);
      let texte = '';
      for (let i = entier(30); i > 0; i--) texte += briques[entier(briques.length)];
      const spans: Marque[] = [];
      for (let i = entier(12); i > 0; i--) {
        const start = entier(texte.length + 1);
        const genre = entier(4);
        const end = genre === 0 ? start : genre === 1 && spans.length > 0 ? spans[spans.length - 1]!.end : start + entier(8);
        spans.push({ start: genre === 1 && spans.length > 0 ? spans[spans.length - 1]!.end : start, end: Math.max(end, start), n: i });
        if (genre === 2 && spans.length > 0) spans.push({ start, end: start + 1 + entier(3), n: -i });
      }
      const morceaux = decouper(texte, spans);
      const cas = `essai ${essai}: ${JSON.stringify({ texte, spans })}`;

      expect(morceaux.map((m) => m.texte).join(''), cas).toBe(texte);

      // A marked piece is exactly its span's cut, and the marked spans never overlap.
      let position = 0;
      let finPrecedente = 0;
      for (const m of morceaux) {
        if (m.span !== null) {
          expect(m.span.start, cas).toBe(position);
          expect(m.span.start, cas).toBeGreaterThanOrEqual(finPrecedente);
          expect(m.texte, cas).toBe(texte.slice(m.span.start, m.span.end));
          finPrecedente = m.span.end;
        } else {
          expect(m.texte.length, cas).toBeGreaterThan(0);
        }
        position += m.texte.length;
      }

      // Of the valid spans with the lowest start, the first given is the one marked.
      const valides = spans.filter((s) => s.end > s.start && s.end <= texte.length);
      if (valides.length > 0) {
        const min = Math.min(...valides.map((s) => s.start));
        const premier = valides.find((s) => s.start === min);
        expect(morceaux.find((m) => m.span !== null)?.span, cas).toBe(premier);
      }
    }
  });

  test.each([
    ['overlap: the later one is skipped', 'abcdef', [{ start: 0, end: 3 }, { start: 2, end: 5 }], ['[abc]', 'def']],
    ['adjacent: both marked', 'abcdef', [{ start: 0, end: 3 }, { start: 3, end: 5 }], ['[abc]', '[de]', 'f']],
    ['equal starts: the first given wins', 'abcdef', [{ start: 1, end: 2 }, { start: 1, end: 4 }], ['a', '[b]', 'cdef']],
    ['given out of order', 'abcdef', [{ start: 4, end: 6 }, { start: 0, end: 1 }], ['[a]', 'bcd', '[ef]']],
    ['a surrogate pair is cut as received', 'x😀y', [{ start: 1, end: 3 }], ['x', '[😀]', 'y']],
    ['beyond, negative, reversed, empty or fractional: skipped', 'abc', [
      { start: 1, end: 9 }, { start: -1, end: 1 }, { start: 2, end: 1 }, { start: 1, end: 1 }, { start: 0.5, end: 2 },
    ], ['abc']],
  ])('%s', (_nom, texte, spans, attendu) => {
    expect(decouper(texte, spans).map((m) => (m.span ? `[${m.texte}]` : m.texte))).toEqual(attendu);
  });
});
