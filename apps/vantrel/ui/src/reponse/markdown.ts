/**
 * The one Markdown reader of the answers, shared by the screen and the PDF: the text is prepared
 * (split tables joined, placeholders turned into restored-value links or literal text), then read
 * with GFM (tables, strike-through, task lists, footnotes, literal autolinks) into mdast. Raw HTML
 * is never markup: the reader turns it into text.
 */
import type { Nodes, Parent, Root, RootContent } from 'mdast';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import { unified, type PluggableList } from 'unified';
import { placeholderKey, placeholderPattern, type Reidentification } from './placeholders';

/** Target prefix of a restored value's link; the inner part of its placeholder follows. */
export const ancreValeur = '#valeur-';

/** The placeholder key a restored-value target stands for, or null for any other target. */
export function cleDeAncre(cible: unknown): string | null {
  if (typeof cible !== 'string' || !cible.startsWith(ancreValeur)) return null;
  return placeholderKey(cible.slice(ancreValeur.length));
}

const ligneVide = (ligne: string) => /^\s*$/.test(ligne);
const ligneTableau = (ligne: string) => /^\s*\|.*\|\s*$/.test(ligne);
const ligneCloture = (ligne: string) => /^\s*(?:```|~~~)/.test(ligne);

/** Drops the blank lines between two table rows, outside fenced code, so a split table reads as one. */
export function joinTableRows(texte: string): string {
  const lignes = texte.split('\n');
  const gardees: string[] = [];
  let cloture = false;
  for (let i = 0; i < lignes.length; i++) {
    const ligne = lignes[i] as string;
    if (ligneCloture(ligne)) {
      cloture = !cloture;
    } else if (!cloture && ligneVide(ligne) && gardees.length > 0 && ligneTableau(gardees[gardees.length - 1] as string)) {
      let j = i;
      while (j < lignes.length && ligneVide(lignes[j] as string)) j++;
      if (j < lignes.length && ligneTableau(lignes[j] as string)) {
        i = j - 1;
        continue;
      }
    }
    gardees.push(ligne);
  }
  return gardees.join('\n');
}

const aEchapper = /[\\`*_[\]()|<>#!~&]/g;

/** A text that Markdown shows exactly as written, "&" included (so "&amp;" stays "&amp;"). */
export const escapeMarkdown = (texte: string): string => texte.replace(aEchapper, '\\$&');

/**
 * Every placeholder becomes, when it may be restored, a link to the restored-value anchor whose
 * text is its clear value, else the literal "<", inner part, ">".
 */
export function linkPlaceholders(texte: string, reidentification: Reidentification): string {
  return texte.replace(placeholderPattern(), (_tel, interieur: string) => {
    const clair = reidentification.actif ? reidentification.valeurs.get(placeholderKey(interieur)) : undefined;
    return clair !== undefined
      ? `[${escapeMarkdown(clair)}](${ancreValeur}${interieur})`
      : `\\<${escapeMarkdown(interieur)}\\>`;
  });
}

/** An answer's text as the reader takes it. */
export const prepareAnswer = (texte: string, reidentification: Reidentification): string =>
  linkPlaceholders(joinTableRows(texte), reidentification);

const phrasee = new Set(['paragraph', 'heading', 'tableCell', 'emphasis', 'strong', 'delete', 'link', 'linkReference']);

function htmlEnTexte(noeud: Nodes): void {
  if (!('children' in noeud)) return;
  const parent = noeud as Parent;
  const enLigne = phrasee.has(parent.type);
  parent.children = parent.children.map((enfant): RootContent => {
    if (enfant.type !== 'html') {
      htmlEnTexte(enfant);
      return enfant;
    }
    const texte = { type: 'text', value: enfant.value, position: enfant.position } as const;
    return (enLigne ? texte : { type: 'paragraph', children: [texte], position: enfant.position }) as RootContent;
  });
}

/** Raw HTML, inline or as a block, becomes plain text. */
const remarkHtmlEnTexte = () => (arbre: Root) => htmlEnTexte(arbre);

/** The reader's extensions, in order, for any unified pipeline built on remark-parse. */
export const pluginsMarkdown: PluggableList = [remarkGfm, remarkHtmlEnTexte];

const lecteur = unified().use(remarkParse).use(pluginsMarkdown).freeze();

/** The mdast of a Markdown text, raw HTML turned into text. */
export function parseMarkdown(texte: string): Root {
  return lecteur.runSync(lecteur.parse(texte)) as Root;
}

/** The mdast of an answer: prepared as the screen prepares it, then read. */
export const parseAnswer = (texte: string, reidentification: Reidentification): Root =>
  parseMarkdown(prepareAnswer(texte, reidentification));
