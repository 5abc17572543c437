import type { CSSProperties } from 'react';
import { GroupesMarque, couleursMarque, hauteurDessin, largeurDessin } from './dessin';
import { prefersReducedMotion } from './mouvement';

interface BrandMarkProps {
  size?: number;
  className?: string;
  style?: CSSProperties;
}

/** The brand mark on its rounded tile. */
export function BrandMark({ size = 40, className, style }: BrandMarkProps) {
  const marge = 7;
  const cote = 40 - 2 * marge;
  return (
    <svg
      role="img"
      aria-label="VANTREL"
      width={size}
      height={size}
      viewBox="0 0 40 40"
      className={className}
      style={style}
    >
      <rect x="0.5" y="0.5" width="39" height="39" rx="10" fill="#FFFEFB" stroke="#D8D3C8" />
      <svg
        x={marge}
        y={marge}
        width={cote}
        height={cote}
        viewBox={`0 0 ${largeurDessin} ${hauteurDessin}`}
        preserveAspectRatio="xMidYMid meet"
      >
        <GroupesMarque arcInterieur={couleursMarque.tealClair} />
      </svg>
    </svg>
  );
}

/** The mark followed by the brand word. */
export function Brand() {
  return (
    <span className="inline-flex items-center gap-3">
      <BrandMark />
      <span className="font-serif text-[1.45rem] uppercase tracking-[0.08em] text-marine">Vantrel</span>
    </span>
  );
}

interface LoaderMarkProps {
  size?: number;
  animated?: boolean;
  label?: string;
}

/** Seconds by which each of the four groups trails the first when the mark pulses. */
const decalages = [0, 0.16, 0.32, 0.48];

/** The bare drawing, optionally pulsing group after group. Still and opaque under reduced motion. */
export function LoaderMark({ size = 144, animated = false, label = 'VANTREL' }: LoaderMarkProps) {
  const reduit = prefersReducedMotion();
  const anime = animated && !reduit;
  return (
    <svg
      role="img"
      aria-label={label}
      width={size}
      height={(size * hauteurDessin) / largeurDessin}
      viewBox={`0 0 ${largeurDessin} ${hauteurDessin}`}
    >
      <GroupesMarque
        arcInterieur={couleursMarque.teal}
        {...(anime ? { classeGroupe: 'animate-pulse-marque' } : {})}
        styleGroupe={(i) => (anime ? { animationDelay: `${decalages[i] ?? 0}s` } : undefined)}
      />
    </svg>
  );
}

interface LoadingIndicatorProps {
  message: string;
  size?: number;
}

/** A polite live region: the pulsing mark and a short message. */
export function LoadingIndicator({ message, size = 88 }: LoadingIndicatorProps) {
  return (
    <div role="status" aria-live="polite" className="flex flex-col items-center justify-center gap-3">
      <LoaderMark size={size} animated label="Chargement" />
      <p className="text-sm italic text-marine/70">{message}</p>
    </div>
  );
}
