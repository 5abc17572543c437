/** The facts the assistant keeps about the user's situation, read from a conversation's state. */

export interface Dossier {
  faits: string[];
  themes: string[];
  sources: string[];
  tours: number;
  nouveaux_sujets: number;
  sujets_varies: boolean;
  v: number;
  [cle: string]: unknown;
}

const listeDeTextes = (x: unknown): string[] | null =>
  x === undefined ? [] : Array.isArray(x) && x.every((t) => typeof t === 'string') ? [...x] : null;

const fini = (x: unknown): number => (typeof x === 'number' && Number.isFinite(x) ? x : 0);

/** The facts record of a state, or null when the state is no object or a list member is malformed. */
export function readDossier(etat: unknown): Dossier | null {
  if (etat === null || typeof etat !== 'object' || Array.isArray(etat)) return null;
  const e = etat as Record<string, unknown>;
  const faits = listeDeTextes(e.faits);
  const themes = listeDeTextes(e.themes);
  const sources = listeDeTextes(e.sources);
  if (faits === null || themes === null || sources === null) return null;
  return {
    ...e,
    faits,
    themes,
    sources,
    tours: fini(e.tours),
    nouveaux_sujets: fini(e.nouveaux_sujets),
    sujets_varies: e.sujets_varies === true,
    v: typeof e.v === 'number' ? e.v : 1,
  };
}

/** Whether the facts panel has something to show: past four turns, with facts or varied subjects. */
export const showsDossier = (d: Dossier | null): d is Dossier =>
  d !== null && d.tours > 4 && (d.faits.length > 0 || d.sujets_varies);
