import { useSyncExternalStore } from 'react';

const requete = '(prefers-reduced-motion: reduce)';

function abonner(rappel: () => void): () => void {
  const liste = window.matchMedia(requete);
  liste.addEventListener('change', rappel);
  return () => liste.removeEventListener('change', rappel);
}

const lire = () => window.matchMedia(requete).matches;

/** Whether the system asks for reduced motion; re-renders its caller when that setting changes. */
export function prefersReducedMotion(): boolean {
  return useSyncExternalStore(abonner, lire, () => false);
}
