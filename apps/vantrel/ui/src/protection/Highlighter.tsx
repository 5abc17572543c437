import { categoryByKey, categoryOf, frenchLabel } from '../categories/categories';
import type { SpanLibelle } from './resultat';
import { decouper } from './surlignage';

export type StyleMarque = 'chip' | 'underline';

/** A text with its spans marked as chips or underlined in their category's colour. */
export function Highlighter({ texte, spans, style = 'underline' }: { texte: string; spans: readonly SpanLibelle[]; style?: StyleMarque }) {
  return (
    <>
      {decouper(texte, spans).map((m, i) => {
        if (m.span === null) return m.texte;
        const c = categoryByKey[categoryOf(m.span.label)];
        const titre = m.span.hint !== undefined ? `${frenchLabel(m.span.label)} · ${m.span.hint}` : frenchLabel(m.span.label);
        const dessin =
          style === 'chip'
            ? {
                borderRadius: 4,
                padding: '1px 0.25rem',
                fontSize: '0.92em',
                fontWeight: 500,
                background: c.chipBackground,
                color: c.chipText,
              }
            : {
                textDecorationLine: 'underline',
                textDecorationThickness: 2,
                textUnderlineOffset: 3,
                textDecorationColor: c.color,
                background: 'transparent',
                color: 'inherit',
              };
        return (
          <mark key={i} title={titre} data-marque={style} data-categorie={c.key} style={dessin}>
            {m.texte}
          </mark>
        );
      })}
    </>
  );
}
