import type { CSSProperties } from 'react';
import { cx } from './cx';

/** The brand drawing's box: every rendering of the mark keeps this aspect. */
export const largeurDessin = 660;
export const hauteurDessin = 770;

export const couleursMarque = {
  marine: '#10283C',
  teal: '#008796',
  tealClair: '#69AFB6',
  orange: '#F58320',
} as const;

const trait = { fill: 'none', strokeLinecap: 'round', strokeLinejoin: 'round', strokeWidth: 46 } as const;

interface GroupesProps {
  /** Colour of the inner arc: light teal in the small mark, teal in the loader. */
  arcInterieur: string;
  /** Class and style given to each of the four groups, by index. */
  classeGroupe?: string;
  styleGroupe?: (index: number) => CSSProperties | undefined;
}

/** The four groups of the mark, in drawing order. */
export function GroupesMarque({ arcInterieur, classeGroupe, styleGroupe }: GroupesProps) {
  const g = (index: number) => ({ className: cx(classeGroupe), style: styleGroupe?.(index), 'data-groupe': index });
  return (
    <>
      <g {...g(0)} stroke={couleursMarque.marine} {...trait}>
        <path d="M230 70H90V210" />
        <path d="M90 300V540" />
      </g>
      <g {...g(1)} {...trait}>
        <path d="M170 440A160 160 0 0 1 490 440" stroke={couleursMarque.teal} />
        <path d="M250 440A80 80 0 0 1 410 440" stroke={arcInterieur} />
      </g>
      <g {...g(2)}>
        <path d="M430 70H570V210" stroke={couleursMarque.marine} {...trait} />
        <circle cx="570" cy="318" r="40" fill={couleursMarque.orange} />
      </g>
      <g {...g(3)} stroke={couleursMarque.marine} {...trait}>
        <path d="M210 610V690" />
        <path d="M330 610V720" />
        <path d="M450 610V690" />
      </g>
    </>
  );
}
