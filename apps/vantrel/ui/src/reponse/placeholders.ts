/**
 * Placeholders as they come back from the assistant or the store, and their restoration to the
 * clear values this computer holds. Clear values never leave the page: they replace placeholders
 * only for display.
 */
import { createContext } from 'react';
import type { EntityRecord } from '../apercu/records';
import { placeholderLabel } from '../categories/categories';

/**
 * One placeholder in any of the forms a text carries it: "<", "\<" or "&lt;", the inner part
 * (a label starting with a capital letter, "_", a number without leading zero), then ">", "\>" or
 * "&gt;", the closing mark independent of the opening one. Group 1 is the inner part.
 */
const motif = /(?:\\<|&lt;|<)([A-Z][A-Z0-9_]*_[1-9][0-9]*)(?:\\>|&gt;|>)/g;

/** A fresh global pattern (its `lastIndex` is its own). */
export const placeholderPattern = (): RegExp => new RegExp(motif.source, 'g');

/** The key of an inner part: "PER_1" gives "<PER_1>". */
export const placeholderKey = (interieur: string): string => `<${interieur}>`;

/** Placeholder key to clear value. */
export type Valeurs = ReadonlyMap<string, string>;

/** What the answers drawn below it may restore. */
export interface Reidentification {
  actif: boolean;
  valeurs: Valeurs;
}

export const aucuneReidentification: Reidentification = { actif: false, valeurs: new Map() };

export const ReidentificationContext = createContext<Reidentification>(aucuneReidentification);

/**
 * The map of a correspondence given as [clear value, placeholder] pairs; a placeholder that comes
 * twice keeps its later value. Malformed pairs are skipped.
 */
export function valeursDe(correspondance: unknown): Map<string, string> {
  const valeurs = new Map<string, string>();
  if (!Array.isArray(correspondance)) return valeurs;
  for (const paire of correspondance) {
    if (!Array.isArray(paire)) continue;
    const [clair, pseudo] = paire as unknown[];
    if (typeof clair === 'string' && typeof pseudo === 'string') valeurs.set(pseudo, clair);
  }
  return valeurs;
}

/** The text with every known placeholder replaced by its clear value; an unknown one stays as it stood. */
export function restorePlaceholders(texte: string, valeurs: Valeurs): string {
  return texte.replace(placeholderPattern(), (tel, interieur: string) => valeurs.get(placeholderKey(interieur)) ?? tel);
}

export interface TexteReidentifie {
  texte: string;
  /** The restored values, in text order, offsets in UTF-16 code units of `texte`. */
  entites: EntityRecord[];
}

/** A stored protected text turned back into its clear text, with where each restored value stands. */
export function reidentifyMessage(stocke: string, valeurs: Valeurs): TexteReidentifie {
  let texte = '';
  let position = 0;
  const entites: EntityRecord[] = [];
  for (const m of stocke.matchAll(placeholderPattern())) {
    const cle = placeholderKey(m[1] as string);
    const clair = valeurs.get(cle);
    if (clair === undefined) continue;
    texte += stocke.slice(position, m.index);
    entites.push({ text: clair, label: placeholderLabel(cle), start: texte.length, end: texte.length + clair.length, pseudo: cle });
    texte += clair;
    position = m.index + m[0].length;
  }
  texte += stocke.slice(position);
  return { texte, entites };
}
