import { frenchLabel } from '../categories/categories';
import { cx } from '../composants';
import { decouper } from '../protection/surlignage';
import type { EntityRecord } from './records';

export type Ton = 'onInk' | 'onLight';

/** The values found in a question or a piece, marked where they stand, their placeholder on hover. */
export function PreviewHighlighter({ texte, entities, ton = 'onInk' }: { texte: string; entities: readonly EntityRecord[]; ton?: Ton }) {
  return (
    <span className="whitespace-pre-wrap break-words">
      {decouper(texte, entities).map((m, i) =>
        m.span === null ? (
          m.texte
        ) : (
          <span
            key={i}
            data-valeur=""
            title={`${frenchLabel(m.span.label)} · remplacé par « ${m.span.pseudo} »`}
            className={cx(
              'group relative font-medium underline decoration-dotted decoration-1 underline-offset-[3px]',
              ton === 'onInk' ? 'decoration-ivory/60' : 'decoration-teal',
            )}
          >
            {m.texte}
            <span
              aria-hidden="true"
              className="pointer-events-none absolute bottom-full left-0 mb-1 hidden whitespace-nowrap rounded-[4px] bg-marine px-1 font-mono text-2xs text-ivory group-hover:block"
            >
              {m.span.pseudo}
            </span>
          </span>
        ),
      )}
    </span>
  );
}
