/** What the protection screen reads of the engine's answers, and the texts it draws from them. */
import { formatBytes } from '../format';
import { placeholderLabel } from '../categories/categories';
import type { Span } from './surlignage';

export interface Entite {
  texte: string;
  label: string;
  pseudo: string | null;
  debut: number;
  fin: number;
}

export interface Segment {
  debut: number;
  fin: number;
  pseudo: string;
}

export interface Masquage {
  remplacees: number;
  couvertes: number;
  rejetees: number;
  valeurs_residuelles: number;
}

export interface ResultatProtection {
  texte_original: string;
  texte_protege: string;
  entites: Entite[];
  segments: Segment[];
  correspondances: Array<[string, string]>;
  masquage: Masquage;
  relecture_requise: boolean;
  duree_ms: number;
}

export interface DocumentLu {
  nom: string;
  format: string;
  taille: number;
  pages: number | null;
}

export interface SpanLibelle extends Span {
  label: string;
  hint?: string;
}

const nombre = (n: number) => n.toLocaleString('fr-FR');
const pluriel = (n: number, mot: string) => (n > 1 ? `${mot}s` : mot);
const liste = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

/** The line under the document's name: its size in characters, or its format, pages and size. */
export function ligneDocument(document: DocumentLu | null, texteOriginal: string): string {
  if (document === null) return `${nombre(texteOriginal.length)} caractères`;
  const parties = [document.format === 'docx' ? 'Word' : document.format.toUpperCase()];
  if (typeof document.pages === 'number' && document.pages !== 0) {
    parties.push(`${nombre(document.pages)} ${pluriel(document.pages, 'page')}`);
  }
  parties.push(formatBytes(document.taille));
  return parties.join(' · ');
}

/** The save dialog's default name for the protected text in `format`. */
export function nomExport(document: DocumentLu | null, format: 'docx' | 'txt'): string {
  const nom = document?.nom;
  let base = 'texte';
  if (typeof nom === 'string') {
    const point = nom.lastIndexOf('.');
    base = point >= 0 ? nom.slice(0, point) : nom;
  }
  return `${base}_protege.${format}`;
}

/** Seconds in French notation, at most two decimals. */
export const secondes = (ms: number) => (ms / 1000).toLocaleString('fr-FR', { maximumFractionDigits: 2 });

/** The summary's first two lines. */
export function lignesResume(r: ResultatProtection): [string, string] {
  const v = liste(r.correspondances).length;
  const o = liste(r.entites).length;
  return [
    `${nombre(v)} ${pluriel(v, 'valeur')} ${pluriel(v, 'protégée')}`,
    `${nombre(o)} ${pluriel(o, 'occurrence')} ${pluriel(o, 'détectée')} · analyse en ${secondes(r.duree_ms)} s sur cet ordinateur`,
  ];
}

/** Marks of the protected text: one per segment, with the clear value it stands for when known. */
export function spansProteges(r: ResultatProtection): SpanLibelle[] {
  const clair = new Map<string, string>();
  for (const paire of liste<[string, string]>(r.correspondances)) {
    if (Array.isArray(paire) && !clair.has(paire[1])) clair.set(paire[1], paire[0]);
  }
  return liste<Segment>(r.segments).map((s) => {
    const valeur = clair.get(s.pseudo);
    return {
      start: s.debut,
      end: s.fin,
      label: placeholderLabel(String(s.pseudo)),
      ...(valeur !== undefined ? { hint: `à la place de « ${valeur} »` } : {}),
    };
  });
}

/** Marks of the text before protection: one per entity that was replaced. */
export function spansOriginaux(r: ResultatProtection): SpanLibelle[] {
  return liste<Entite>(r.entites)
    .filter((e) => typeof e.pseudo === 'string')
    .map((e) => ({
      start: e.debut,
      end: e.fin,
      label: placeholderLabel(e.pseudo as string),
      hint: `remplacé par « ${e.pseudo} »`,
    }));
}
