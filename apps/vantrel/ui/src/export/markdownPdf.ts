/**
 * An answer's Markdown tree drawn as PDF nodes, node by node: paragraphs, headings, lists, quotes,
 * code, tables, footnotes; inline text cleaned for the faces, links only through `safeLink`.
 */
import type { Nodes, Parents, PhrasingContent, Root, RootContent, Table, List, ListItem } from 'mdast';
import { palette } from './dessinsPdf';
import { poidsColonnes, marqueurListe } from './textePdf';
import { boite, filet, garderAvec, texteNettoye, type Inline, type Noeud, type StyleTexte } from './noeudsPdf';

export type AccepterLien = (adresse: unknown) => string | null | undefined;

/** The inline nodes of a phrasing parent, with the style the parents give them. */
function enLigne(noeuds: readonly PhrasingContent[], style: StyleTexte, lien: AccepterLien): Inline[] {
  return noeuds.flatMap((n) => unEnLigne(n, style, lien));
}

function unEnLigne(n: PhrasingContent, style: StyleTexte, lien: AccepterLien): Inline[] {
  switch (n.type) {
    case 'text':
      return texteNettoye(n.value, style);
    case 'html':
      return texteNettoye(n.value, style);
    case 'strong':
      return enLigne(n.children, { ...style, bold: true, color: palette.marine }, lien);
    case 'emphasis':
      return enLigne(n.children, { ...style, italics: true }, lien);
    case 'delete':
      return enLigne(n.children, { ...style, decoration: 'lineThrough', color: palette.muted }, lien);
    case 'inlineCode':
      return [{ ...style, text: n.value, fontSize: 8.5, color: palette.marine, background: palette.ivory }];
    case 'break':
      return [{ ...style, text: '\n' }];
    case 'link': {
      const adresse = lien(n.url);
      if (!adresse) return enLigne(n.children, style, lien);
      return enLigne(n.children, { ...style, link: adresse, color: palette.teal, decoration: 'underline' }, lien);
    }
    case 'image':
      return n.alt ? texteNettoye(n.alt, { ...style, italics: true, color: palette.muted }) : [];
    case 'footnoteReference':
      return [{ ...style, text: `[${n.label ?? n.identifier}]`, fontSize: 7, color: palette.teal }];
    default:
      return [];
  }
}

/** Characters of every text, inline code and raw HTML under a node (UTF-16 units). */
export function longueurTexte(n: Nodes): number {
  if (n.type === 'text' || n.type === 'inlineCode' || n.type === 'html') return n.value.length;
  return 'children' in n ? (n.children as Nodes[]).reduce((s, c) => s + longueurTexte(c), 0) : 0;
}

const titres: Record<number, StyleTexte & { marge: [number, number] }> = {
  1: { font: 'Spectral', bold: true, fontSize: 12.5, color: palette.marine, lineHeight: 1.3, marge: [6, 3] },
  2: { font: 'Spectral', bold: true, fontSize: 12.5, color: palette.marine, lineHeight: 1.3, marge: [6, 3] },
  3: { font: 'Spectral', bold: true, fontSize: 11, color: palette.marine, lineHeight: 1.3, marge: [5, 2] },
};
const titreMineur = { font: 'PublicSans', bold: true, fontSize: 9.5, color: palette.marine, marge: [4, 2] as [number, number] };

function tableau(t: Table, lien: AccepterLien): Noeud {
  const lignes = t.children;
  const poids = poidsColonnes(lignes.map((r) => r.children.map(longueurTexte)));
  const somme = poids.reduce((a, b) => a + b, 0);
  const corps = lignes.map((r, i) =>
    poids.map((_, c) => {
      const cellule = r.children[c];
      const style: StyleTexte = i === 0 ? { bold: true, color: palette.marine } : {};
      const alignement = t.align?.[c];
      return {
        text: cellule ? enLigne(cellule.children, style, lien) : '',
        fontSize: 8.5,
        lineHeight: 1.35,
        alignment: alignement === 'center' ? 'center' : alignement === 'right' ? 'right' : 'left',
      };
    }),
  );
  const derniere = corps.length;
  return {
    table: { widths: poids.map((p) => `${(p / somme) * 100}%`), body: corps, dontBreakRows: true },
    layout: {
      hLineWidth: (i: number) => (i === 0 || i === derniere ? 0.75 : i === 1 ? 0.75 : 0.5),
      hLineColor: (i: number) => (i === 0 || i === 1 || i === derniere ? palette.sand : palette.sandLight),
      vLineWidth: (i: number, noeud: { table: { widths: unknown[] } }) => (i === 0 || i === noeud.table.widths.length ? 0.75 : 0),
      vLineColor: () => palette.sand,
      paddingLeft: () => 6,
      paddingRight: () => 6,
      paddingTop: () => 4,
      paddingBottom: () => 4,
      fillColor: (i: number) => (i === 0 ? palette.tealPale : i % 2 === 0 ? palette.ivory : null),
    },
    margin: [0, 3, 0, 7],
  };
}

function liste(l: List, lien: AccepterLien, imbriquee: boolean): Noeud {
  return {
    stack: l.children.map((item: ListItem, i: number) => {
      const m = marqueurListe(l, item.checked, i);
      const enfants = item.children;
      const corps = enfants.map((c, j) => {
        if (c.type === 'paragraph') return { text: enLigne(c.children, {}, lien), margin: [0, 0, 0, j === enfants.length - 1 ? 0 : 5] };
        if (c.type === 'list') return liste(c, lien, true);
        return bloc(c, lien);
      });
      return {
        columns: [
          { width: 12, text: m.texte, color: palette.teal, bold: true, ...(m.spectral ? { font: 'Spectral' } : {}) },
          { width: '*', stack: corps },
        ],
        columnGap: 0,
        margin: [0, 0, 0, 2],
      };
    }),
    margin: imbriquee ? [0, 2, 0, 0] : [0, 0, 0, 5],
  };
}

/** One block node of the tree; nodes the document does not draw give null. */
export function bloc(n: RootContent, lien: AccepterLien): Noeud | null {
  switch (n.type) {
    case 'paragraph':
      return { text: enLigne(n.children, {}, lien), margin: [0, 0, 0, 5] };
    case 'heading': {
      const { marge, ...style } = titres[n.depth] ?? titreMineur;
      return garderAvec(30, { text: enLigne(n.children, style, lien), ...style, margin: [0, marge[0], 0, marge[1]] });
    }
    case 'list':
      return liste(n, lien, false);
    case 'blockquote':
      return {
        ...boite(blocs(n, lien), { bordGauche: [2, '#8CC7CD'], padding: [0, 0, 9, 0] }),
        italics: true,
        color: palette.text,
        margin: [0, 0, 0, 5],
      };
    case 'code':
      return {
        ...boite(
          { text: n.value, font: 'Courier', fontSize: 8, color: palette.marine, lineHeight: 1.4, preserveLeadingSpaces: true },
          { fond: palette.ivory, bord: [0.5, palette.sand], padding: [6, 8, 8, 6] },
        ),
        margin: [0, 0, 0, 5],
      };
    case 'thematicBreak':
      return filet(0.75, palette.sand, [0, 8, 0, 8]);
    case 'table':
      return tableau(n, lien);
    case 'html':
      return { text: texteNettoye(n.value, {}), margin: [0, 0, 0, 5] };
    case 'footnoteDefinition':
      return {
        columns: [
          { width: 'auto', text: `[${n.label ?? n.identifier}]`, fontSize: 7.5, color: palette.teal },
          { width: '*', stack: blocs(n, lien) },
        ],
        columnGap: 4,
      };
    default:
      return null;
  }
}

/** The block children of a parent, those not drawn left out. */
export function blocs(parent: Parents | Root, lien: AccepterLien): Noeud[] {
  return (parent.children as RootContent[]).map((c) => bloc(c, lien)).filter((x): x is Noeud => x !== null);
}
