/**
 * The statistics view an answer may carry: its acceptance, the known block kinds, the rule that
 * places values on a chart and the readers the drawings use on members nobody checked.
 * Shared by the panel of the page and the PDF export.
 */

export type Json = null | boolean | number | string | Json[] | { [cle: string]: Json };
export type Objet = Record<string, unknown>;

export type Affichage = 'full' | 'notice';

/** A view as accepted: only its top level is checked, everything inside is read with care. */
export interface StatsView {
  schema_version: string;
  display: Affichage;
  bundle_id?: unknown;
  notice?: unknown;
  assumptions?: unknown;
  cards: unknown[];
  sources: unknown[];
  [cle: string]: unknown;
}

export const knownBlockKinds = [
  'position',
  'evolution_position',
  'evolution',
  'series',
  'comparison',
  'alternatives',
  'redirect',
  'notice',
  'portrait',
] as const;
export type BlockKind = (typeof knownBlockKinds)[number];

const estObjet = (x: unknown): x is Objet => typeof x === 'object' && x !== null && !Array.isArray(x);

/** The member as an object, or null. */
export const objet = (x: unknown): Objet | null => (estObjet(x) ? x : null);
/** The member as a list; anything else counts as empty. */
export const liste = (x: unknown): unknown[] => (Array.isArray(x) ? x : []);
/** The member as a text; anything else counts as absent. */
export const texte = (x: unknown): string | null => (typeof x === 'string' ? x : null);
/** The member as a finite number; NaN, infinities, texts and the rest count as absent. */
export const nombre = (x: unknown): number | null => (typeof x === 'number' && Number.isFinite(x) ? x : null);
/** The texts of a list, others left out. */
export const textes = (x: unknown): string[] => liste(x).filter((t): t is string => typeof t === 'string');

/** The view carried by the data of a "stats" event or a stored answer, or null. */
export function parseStatsView(donnees: unknown): StatsView | null {
  if (!estObjet(donnees)) return null;
  const candidat = donnees.view !== undefined && donnees.view !== null ? donnees.view : donnees;
  if (!estObjet(candidat)) return null;
  const version = candidat.schema_version;
  if (typeof version !== 'string' || !version.startsWith('stats.view.v1')) return null;
  if (candidat.display !== 'full' && candidat.display !== 'notice') return null;
  if (!Array.isArray(candidat.cards) || !Array.isArray(candidat.sources)) return null;
  return candidat as StatsView;
}

/** True when the block is of one of the kinds the page and the PDF draw. */
export function isKnownBlock(bloc: unknown): boolean {
  const kind = objet(bloc)?.kind;
  return typeof kind === 'string' && (knownBlockKinds as readonly string[]).includes(kind);
}

/**
 * True when a known block holds what its drawing cannot do without: the target of a position
 * block, the median and gap of its group, the points of every line of a series. Such a block is
 * left out quietly, as an unknown one is.
 */
export function isDrawableBlock(bloc: unknown): boolean {
  const b = objet(bloc);
  if (!b || !isKnownBlock(b)) return false;
  if (b.kind === 'position' || b.kind === 'evolution_position') {
    if (!objet(b.target)) return false;
    if (b.group !== undefined && b.group !== null) {
      const g = objet(b.group);
      if (!g || !objet(g.median) || !objet(g.gap)) return false;
    }
  }
  if (b.kind === 'series') return liste(b.lines).every((l) => Array.isArray(objet(l)?.points));
  return true;
}

export type Domaine = readonly [number, number];

/**
 * The span a chart gives its values: from the smallest to the largest (0 among them when the
 * chart is signed), widened by 1 each way when they are all equal, then by 6 % of the span on
 * each side. Null when there is nothing to place or the span is beyond what a number holds.
 */
export function valueDomain(valeurs: readonly number[], signe = false): Domaine | null {
  const v = valeurs.filter((x) => Number.isFinite(x));
  if (signe) v.push(0);
  if (v.length === 0) return null;
  // A loop rather than a spread: a series may bring tens of thousands of values.
  let bas = Infinity;
  let haut = -Infinity;
  for (const x of v) {
    if (x < bas) bas = x;
    if (x > haut) haut = x;
  }
  if (bas === haut) {
    bas -= 1;
    haut += 1;
  }
  const marge = (haut - bas) * 0.06;
  const d: Domaine = [bas - marge, haut + marge];
  return Number.isFinite(d[0]) && Number.isFinite(d[1]) && Number.isFinite(d[1] - d[0]) && d[1] > d[0] ? d : null;
}

/** Places v linearly: the domain [d0, d1] drawn from a to b (a may be above b). */
export function placeLinear(v: number, [d0, d1]: Domaine, a: number, b: number): number {
  return a + ((v - d0) / (d1 - d0)) * (b - a);
}

/** "1er" for the first rank, "{n}e" for any other. */
export const ordinal = (n: number): string => (n === 1 ? '1er' : `${n}e`);
