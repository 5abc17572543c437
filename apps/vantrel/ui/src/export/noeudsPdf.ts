/**
 * The few node shapes the PDF is built from, over the renderer's document definition: styled
 * inline texts, boxes (a one-cell table: the renderer's only way to fill and outline a block that
 * flows), rules, and the marks that keep an element with what follows it.
 */
import { palette } from './dessinsPdf';
import { morceaux } from './textePdf';

/** A node of the renderer's document definition. */
export type Noeud = Record<string, unknown>;

export interface StyleTexte {
  font?: string;
  bold?: boolean;
  italics?: boolean;
  color?: string;
  fontSize?: number;
  lineHeight?: number;
  characterSpacing?: number;
  decoration?: string;
  link?: string;
  background?: string;
}

export type Inline = StyleTexte & { text: string };

/** A text cleaned for the faces, as inline runs: its arrows and check marks in Spectral. */
export function texteNettoye(texte: string, style: StyleTexte = {}): Inline[] {
  return morceaux(texte).map((m) => (m.spectral ? { ...style, text: m.texte, font: 'Spectral' } : { ...style, text: m.texte }));
}

interface OptionsBoite {
  fond?: string;
  /** Width and colour of the outline. */
  bord?: readonly [number, string];
  /** A bar along the left side only: width and colour. */
  bordGauche?: readonly [number, string];
  /** A line along the top only. */
  bordHaut?: readonly [number, string];
  /** A line along the bottom only. */
  bordBas?: readonly [number, string];
  /** Top, right, left, bottom. */
  padding?: readonly [number, number, number, number];
  /** The box as wide as its content rather than the whole width. */
  ajuste?: boolean;
}

/** A box holding `contenu` (a node or a list of stacked nodes). */
export function boite(contenu: Noeud | Noeud[], o: OptionsBoite = {}): Noeud {
  const [haut, droite, gauche, bas] = o.padding ?? [0, 0, 0, 0];
  const bord = o.bord;
  const ligneH = (i: number, noeud: { table: { body: unknown[] } }) => {
    if (bord) return bord[0];
    if (i === 0 && o.bordHaut) return o.bordHaut[0];
    if (i === noeud.table.body.length && o.bordBas) return o.bordBas[0];
    return 0;
  };
  const couleurH = (i: number) => bord?.[1] ?? (i === 0 ? o.bordHaut?.[1] : o.bordBas?.[1]) ?? palette.sand;
  return {
    table: { widths: [o.ajuste ? 'auto' : '*'], body: [[Array.isArray(contenu) ? { stack: contenu } : contenu]] },
    layout: {
      hLineWidth: ligneH,
      hLineColor: couleurH,
      vLineWidth: (i: number) => (bord ? bord[0] : i === 0 && o.bordGauche ? o.bordGauche[0] : 0),
      vLineColor: () => bord?.[1] ?? o.bordGauche?.[1] ?? palette.sand,
      paddingTop: () => haut,
      paddingRight: () => droite,
      paddingLeft: () => gauche,
      paddingBottom: () => bas,
      fillColor: () => o.fond ?? null,
    },
  };
}

/** A horizontal line across the width, `epaisseur` thick. */
export const filet = (epaisseur: number, couleur: string, marge: [number, number, number, number] = [0, 0, 0, 0]): Noeud => ({
  ...boite({ text: '', fontSize: 0.1, lineHeight: 0.1 }, { bordHaut: [epaisseur, couleur] }),
  margin: marge,
});

let sequence = 0;
const prefixeGarde = 'garder:';

/**
 * Marks `noeud` (about `hauteur` points high) to be kept with `n` points of what follows it: it
 * moves to the next page unless that much fits below it.
 */
export function garderAvec(n: number, noeud: Noeud, hauteur = 20): Noeud {
  return { ...noeud, id: `${prefixeGarde}${n + hauteur}:${++sequence}` };
}

interface InfoNoeud {
  id?: string;
  startPosition: { top: number; verticalRatio: number; pageInnerHeight: number };
}

interface Requetes {
  getFollowingNodesOnPage: () => InfoNoeud[];
  getNodesOnNextPage: () => InfoNoeud[];
}

/** About one line of text: what the last line placed on a page adds below its top. */
const derniereLigne = 10;
/** Empty space at the end of a page beyond which something was pushed to the next one. */
const videFinal = 40;

/**
 * The renderer's page-break hook that applies `garderAvec`: the element moves to the next page
 * when less than its share fits below it, or when what actually follows it on this page (a block
 * that cannot split may have gone to the next one) ends sooner than that.
 */
export function sautAvant(noeud: InfoNoeud, requetes?: Requetes): boolean {
  if (typeof noeud.id !== 'string' || !noeud.id.startsWith(prefixeGarde)) return false;
  const besoin = Number(noeud.id.slice(prefixeGarde.length).split(':')[0]);
  const { top, verticalRatio, pageInnerHeight } = noeud.startPosition;
  // An element already at the top of its page stays there: moving it would gain nothing.
  if (verticalRatio <= 0.001) return false;
  const place = pageInnerHeight * (1 - verticalRatio);
  if (place < besoin) return true;
  if (!requetes || requetes.getNodesOnNextPage().length === 0) return false;
  const bas = requetes.getFollowingNodesOnPage().reduce((m, s) => Math.max(m, s.startPosition.top), top) + derniereLigne;
  // What follows falls short only when it leaves the page's end clearly empty: a page simply full
  // ends a line or two below the last line placed.
  return bas - top < besoin && top + place - bas > videFinal;
}
