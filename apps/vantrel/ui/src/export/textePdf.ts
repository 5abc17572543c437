/**
 * Texts of the conversation PDF: the clean-up that fits a text to the document's two TrueType
 * faces, the shortening of source snippets, the weights of table columns and the markers of lists.
 * Pure functions, shared by the document and the statistics panel of the PDF.
 */

/** A piece of a cleaned text; `spectral` when it is one of the glyphs only Spectral carries. */
export interface Morceau {
  texte: string;
  spectral: boolean;
}

const coches = /[\u2714\u2705\u2611]\uFE0F?/gu;
const croix = /[\u2717\u2718\u274C]\uFE0F?/gu;
// ↗ and ↘ are pictographic too, but Spectral draws them: they stay.
const pictogrammes = /(?![\u2197\u2198])\p{Extended_Pictographic}\uFE0F?/gu;
const glyphesSpectral = /([\u2192\u2190\u2197\u2198\u2713])/u;

/**
 * Neither face has the narrow no-break space that French number formatting writes: every text of
 * the PDF, cleaned or not, goes through this.
 */
export const espacesPdf = (texte: string): string => texte.replaceAll('\u202F', '\u00A0');

/** The text with the characters the faces lack replaced or removed. */
export function nettoyer(texte: string): string {
  return texte
    .replace(coches, '\u2713')
    .replace(croix, '\u00D7')
    .replaceAll('\u21D2', '\u2192')
    .replaceAll('\u2194', '\u2190\u2192')
    .replaceAll('\u202F', '\u00A0')
    .replaceAll('\u2011', '-')
    .replace(pictogrammes, '');
}

/**
 * The cleaned text cut around each arrow and check mark, which are drawn in Spectral; a text
 * without them stays one piece. Empty pieces are left out.
 */
export function morceaux(texte: string): Morceau[] {
  return nettoyer(texte)
    .split(glyphesSpectral)
    .filter((t) => t !== '')
    .map((t) => ({ texte: t, spectral: glyphesSpectral.test(t) && t.length === 1 }));
}

export const limiteExtrait = 280;

/** A source snippet on one line of at most 280 characters, cut at a word with "…". */
export function raccourcir(extrait: string): string {
  const plat = extrait
    .replace(/[#*_`>|]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  if (plat.length <= limiteExtrait) return plat;
  const coupe = plat.slice(0, limiteExtrait);
  const blanc = /\s+\S*$/.exec(coupe);
  return (blanc ? coupe.slice(0, blanc.index) : coupe) + '…';
}

/** The weight of a column from the length of its longest cell, held within 8 … 60. */
export const poidsColonne = (plusLong: number): number => Math.min(60, Math.max(8, plusLong));

/**
 * Weights of the columns of a table given the length of each cell's text, row by row: as many
 * columns as the longest row has cells, a missing cell counting as empty.
 */
export function poidsColonnes(longueurs: readonly (readonly number[])[]): number[] {
  const n = longueurs.reduce((m, r) => Math.max(m, r.length), 0);
  return Array.from({ length: n }, (_, c) => poidsColonne(longueurs.reduce((m, r) => Math.max(m, r[c] ?? 0), 0)));
}

/** The marker of item i (from 0) of a list: ✓ or ○ for a task, start + i then "." when ordered, • otherwise. */
export function marqueurListe(
  liste: { ordered?: boolean | null; start?: number | null },
  coche: boolean | null | undefined,
  i: number,
): Morceau {
  if (coche === true) return { texte: '\u2713', spectral: true };
  if (coche === false) return { texte: '\u25CB', spectral: true };
  if (liste.ordered) return { texte: `${(liste.start ?? 1) + i}.`, spectral: false };
  return { texte: '\u2022', spectral: false };
}
