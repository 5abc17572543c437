import { useEffect, useState } from 'react';
import { invoke, listen } from '../natif/pont';

export interface Modele {
  nom: string;
  couches: number | null;
  cree_le: string | null;
  empreinte: string;
  empreinte_attendue: string | null;
  taille: number;
}

/** The engine's status as the native side reports it. */
export type Etat =
  | { statut: 'chargement'; revision_moteur: string; version: string }
  | { statut: 'pret'; modele: Modele; modele_conforme: boolean; revision_moteur: string; version: string }
  | { statut: 'erreur'; message: string; revision_moteur: string; version: string };

const objet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A status as received, or null (read as loading) when it lacks what its kind must carry. */
export function lireEtat(v: unknown): Etat | null {
  if (!objet(v) || typeof v.revision_moteur !== 'string' || typeof v.version !== 'string') return null;
  switch (v.statut) {
    case 'chargement':
      return v as Etat;
    case 'pret':
      return objet(v.modele) && typeof v.modele.nom === 'string' && typeof v.modele_conforme === 'boolean'
        ? (v as Etat)
        : null;
    case 'erreur':
      return typeof v.message === 'string' ? (v as Etat) : null;
    default:
      return null;
  }
}

export const moteurPret = (etat: Etat | null): boolean => etat?.statut === 'pret';

/**
 * The status to keep when `recu` arrives while `actuel` is shown: the later one, except that a
 * loading status never replaces a ready or failed one. The engine is loaded once and its outcome
 * never changes, but the answer to the call and the event travel apart: an answer read while the
 * engine was loading can arrive after the event that says it is ready.
 */
export function suivant(actuel: Etat | null, recu: Etat | null): Etat | null {
  return recu?.statut === 'chargement' && actuel !== null && actuel.statut !== 'chargement' ? actuel : recu;
}

/**
 * Follows the engine's status: asks for it once and listens to its event; whichever arrives last
 * is kept (see `suivant`). Null until something readable has arrived.
 */
export function watchEngineStatus(): Etat | null {
  const [etat, setEtat] = useState<Etat | null>(null);
  useEffect(() => {
    let actif = true;
    const arreter = listen('etat-moteur', (donnees) => {
      if (actif) setEtat((actuel) => suivant(actuel, lireEtat(donnees)));
    });
    invoke('etat_moteur').then(
      (v) => actif && setEtat((actuel) => suivant(actuel, lireEtat(v))),
      () => {},
    );
    return () => {
      actif = false;
      void arreter.then((f) => f());
    };
  }, []);
  return etat;
}
