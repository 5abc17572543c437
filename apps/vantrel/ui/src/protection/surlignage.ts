/** Cutting a text into plain and marked pieces from a list of spans (UTF-16 offsets, end exclusive). */

export interface Span {
  start: number;
  end: number;
}

export type Morceau<S extends Span> = { texte: string; span: null } | { texte: string; span: S };

const valide = (s: Span, longueur: number) =>
  Number.isInteger(s.start) && Number.isInteger(s.end) && s.start >= 0 && s.end > s.start && s.end <= longueur;

/**
 * The pieces of `texte` in order: spans sorted by start (equal starts keep their order); a span that
 * starts before the end of the last marked one is skipped whole, so every character appears once.
 * A span outside the text, empty or reversed is skipped as well.
 */
export function decouper<S extends Span>(texte: string, spans: readonly S[]): Morceau<S>[] {
  const tries = spans
    .map((span, rang) => ({ span, rang }))
    .filter(({ span }) => valide(span, texte.length))
    .sort((a, b) => a.span.start - b.span.start || a.rang - b.rang);
  const morceaux: Morceau<S>[] = [];
  let curseur = 0;
  for (const { span } of tries) {
    if (span.start < curseur) continue;
    if (span.start > curseur) morceaux.push({ texte: texte.slice(curseur, span.start), span: null });
    morceaux.push({ texte: texte.slice(span.start, span.end), span });
    curseur = span.end;
  }
  if (curseur < texte.length) morceaux.push({ texte: texte.slice(curseur), span: null });
  return morceaux;
}
