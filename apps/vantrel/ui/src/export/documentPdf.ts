/**
 * The conversation as a document definition of the renderer: page, furniture, title block, the
 * questions and answers with their Markdown, themes and sources, the closing.
 */
import type { TDocumentDefinitions } from 'pdfmake/interfaces';
import { joinTableRows, parseMarkdown } from '../reponse/markdown';
import { safeLink } from '../reponse/liens';
import { groupSources, type SourceGroup } from '../reponse/sources';
import { parseStatsView } from '../stats/vue';
import { palette, svg, svgMarque } from './dessinsPdf';
import { blocs } from './markdownPdf';
import { boite, filet, garderAvec, sautAvant, texteNettoye, type Noeud } from './noeudsPdf';
import { PdfStatsPanel } from './StatsPdf';
import { espacesPdf, raccourcir } from './textePdf';

/** A message as the export reads it; other members are ignored. */
export interface MessagePdf {
  id?: unknown;
  role?: unknown;
  content?: unknown;
  sources?: unknown;
  themes?: unknown;
  stats?: unknown;
}

const contenu = (m: MessagePdf): string => (typeof m.content === 'string' ? m.content : '');
const vide = (t: string) => t.trim() === '';

/** The messages the document draws: questions with text, answers with text or a view. */
export function messagesGardes<M extends MessagePdf>(messages: readonly M[]): M[] {
  return messages.filter((m) =>
    m.role === 'user' ? !vide(contenu(m)) : !vide(contenu(m)) || (m.stats !== null && m.stats !== undefined),
  );
}

declare const __VANTREL_SITE_EDITEUR__: string;
const hoteEditeur = (): string => {
  try {
    return new URL(__VANTREL_SITE_EDITEUR__).host;
  } catch {
    return __VANTREL_SITE_EDITEUR__;
  }
};

const largeurTexte = 595.28 - 2 * 54;
/** Width of the statistics panel: the text width less the card's padding and border. */
export const largeurPanneau = largeurTexte - 2 * 14 - 2 * 0.75;

/** A question of fewer characters than this is never split across pages. */
export const limiteInsecable = 1200;

const marqueEtNom = (taille: number, nom: Noeud): Noeud => ({
  columns: [{ svg: svgMarque(taille), width: taille, height: taille }, { width: '*', ...nom }],
  columnGap: taille === 34 ? 10 : 6,
});

function blocTitre(long: string): Noeud[] {
  return [
    {
      columns: [
        { svg: svgMarque(34), width: 34, height: 34 },
        {
          width: '*',
          stack: [
            { text: 'VANTREL', font: 'Spectral', bold: true, fontSize: 19, characterSpacing: 2, color: palette.marine, lineHeight: 1.1 },
            { text: `Conversation exportée le ${long}`, fontSize: 8.5, color: palette.muted, margin: [0, 2, 0, 0] },
          ],
          margin: [0, 4, 0, 0],
        },
      ],
      columnGap: 10,
    },
    {
      svg: svg(
        largeurTexte,
        4,
        `<rect x="0" y="1" width="36" height="2" fill="${palette.teal}"/>` +
          `<line x1="36" y1="2" x2="${largeurTexte - 8}" y2="2" stroke="${palette.sand}" stroke-width="0.75"/>` +
          `<circle cx="${largeurTexte - 2}" cy="2" r="2" fill="${palette.orange}"/>`,
      ),
      width: largeurTexte,
      height: 4,
      margin: [0, 14, 0, 6],
    },
  ];
}

function tourQuestion(m: MessagePdf): Noeud {
  const texte = contenu(m).trim();
  const noeud: Noeud = {
    stack: [
      { text: 'VOUS', fontSize: 7, bold: true, characterSpacing: 1.2, color: palette.muted, alignment: 'right', margin: [0, 0, 0, 4] },
      {
        columns: [
          { width: '18%', text: '' },
          {
            width: '*',
            columns: [
              { width: '*', text: '' },
              {
                width: 'auto',
                ...boite(
                  { text: texteNettoye(texte), color: palette.paper, fontSize: 9.5, lineHeight: 1.5 },
                  { fond: palette.marine, padding: [8, 12, 12, 8], ajuste: true },
                ),
              },
            ],
          },
        ],
      },
    ],
    margin: [0, 18, 0, 0],
  };
  return contenu(m).length < limiteInsecable ? { ...noeud, unbreakable: true } : noeud;
}

const puceTheme = (t: string) => ({
  text: `\u00A0${t}\u00A0`,
  fontSize: 7.5,
  bold: true,
  color: palette.teal,
  background: palette.tealPale,
});

function rangeeThemes(themes: string[]): Noeud {
  return {
    ...boite({ text: themes.flatMap((t, i) => (i === 0 ? [puceTheme(t)] : [{ text: '  ', fontSize: 7.5 }, puceTheme(t)])), lineHeight: 1.6 }, {
      bordHaut: [0.5, palette.sandLight],
      padding: [7, 0, 0, 0],
    }),
    margin: [0, 8, 0, 0],
  };
}

function groupeSource(g: SourceGroup, i: number): Noeud {
  const titre: Noeud = {
    columns: [
      { width: '*', text: texteNettoye(g.title ?? ''), fontSize: 8.5, bold: true, color: palette.teal, lineHeight: 1.35 },
      ...(g.count > 1 ? [{ width: 'auto', text: `${g.count} extraits`, fontSize: 6.5, color: palette.muted, margin: [0, 1, 0, 0] }] : []),
    ],
    columnGap: 8,
  };
  const colonne: Noeud[] = [
    titre,
    ...(g.type ? [{ text: g.type, fontSize: 7, color: palette.muted, margin: [0, 1, 0, 0] }] : []),
    ...g.snippets.slice(0, 2).map((s) => ({
      text: texteNettoye(raccourcir(s)),
      fontSize: 7.5,
      color: palette.text,
      lineHeight: 1.45,
      margin: [0, 3, 0, 0],
    })),
  ];
  // The number is text laid over the disc: text inside an SVG would not use the document's faces.
  const disque: Noeud = {
    width: 15,
    stack: [
      { svg: svg(15, 15, `<circle cx="7.5" cy="7.5" r="7.5" fill="${palette.tealPale}"/>`), width: 15, height: 15 },
      { text: String(i + 1), fontSize: 7, bold: true, color: palette.teal, alignment: 'center', lineHeight: 1, relativePosition: { x: 0, y: -11.2 } },
    ],
  };
  return {
    ...boite({ columns: [disque, { width: '*', stack: colonne }], columnGap: 8 }, {
      fond: palette.ivory,
      bord: [0.5, palette.sand],
      padding: [6, 8, 8, 6],
    }),
    unbreakable: true,
    margin: [0, 0, 0, 4],
  };
}

function sources(groupes: SourceGroup[]): Noeud {
  return {
    stack: [
      garderAvec(
        50,
        {
          columns: [
            { svg: svg(6, 6, `<rect width="6" height="6" rx="1" fill="${palette.teal}"/>`), width: 6, height: 6, margin: [0, 1.5, 0, 0] },
            { width: '*', text: `SOURCES UTILISÉES · ${groupes.length}`, fontSize: 7.5, bold: true, characterSpacing: 1, color: palette.marine },
          ],
          columnGap: 5,
          margin: [0, 0, 0, 5],
        },
        14,
      ),
      ...groupes.map((g, i) => groupeSource(g, i)),
    ],
    margin: [10, 8, 0, 0],
  };
}

const themesDe = (m: MessagePdf): string[] =>
  Array.isArray(m.themes) ? m.themes.filter((t): t is string => typeof t === 'string' && t !== '') : [];

function tourReponse(m: MessagePdf): Noeud {
  const texte = contenu(m);
  const vue = m.stats !== null && m.stats !== undefined ? parseStatsView(m.stats) : null;
  const carte: Noeud[] = [
    ...(vue ? [PdfStatsPanel(vue, largeurPanneau)] : []),
    ...(vide(texte) ? [] : blocs(parseMarkdown(joinTableRows(texte)), safeLink)),
  ];
  const themes = themesDe(m);
  if (themes.length > 0) carte.push(rangeeThemes(themes));
  const groupes = groupSources(Array.isArray(m.sources) ? m.sources : []);
  return {
    stack: [
      garderAvec(
        120,
        {
          ...marqueEtNom(18, {
            text: 'VANTREL',
            font: 'Spectral',
            bold: true,
            fontSize: 9,
            characterSpacing: 1.2,
            color: palette.marine,
            margin: [0, 4, 0, 0],
          }),
          margin: [0, 0, 0, 5],
        },
        23,
      ),
      boite(carte, { fond: '#FFFFFF', bord: [0.75, palette.sand], padding: [11, 14, 14, 11] }),
      ...(groupes.length > 0 ? [sources(groupes)] : []),
    ],
    margin: [0, 14, 0, 0],
  };
}

function cloture(hote: string): Noeud {
  return {
    stack: [
      filet(0.75, palette.sand),
      {
        columns: [
          { svg: svgMarque(22), width: 22, height: 22 },
          {
            width: '*',
            text: `Document produit par VANTREL — ${hote}. VANTREL peut se tromper : vérifiez les sources avant toute décision importante.`,
            fontSize: 7.5,
            color: palette.muted,
            lineHeight: 1.45,
            margin: [0, 2, 0, 0],
          },
        ],
        columnGap: 8,
        margin: [0, 10, 0, 0],
      },
    ],
    unbreakable: true,
    margin: [0, 26, 0, 0],
  };
}

/** Every text of the tree with U+202F written as U+00A0: neither face has the narrow space. */
function espaces(x: unknown): unknown {
  if (typeof x === 'string') return espacesPdf(x);
  if (Array.isArray(x)) return x.map(espaces);
  if (x !== null && typeof x === 'object') {
    const o = x as Noeud;
    for (const cle of Object.keys(o)) {
      if (cle === 'text' || cle === 'stack' || cle === 'columns' || cle === 'table' || cle === 'body') o[cle] = espaces(o[cle]);
    }
  }
  return x;
}

/** The document definition of the conversation, without fonts. */
export function definitionConversation(messages: readonly MessagePdf[], maintenant: Date, compress = true): TDocumentDefinitions {
  const long = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long', timeStyle: 'short' }).format(maintenant);
  const jour = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long' }).format(maintenant);
  const hote = hoteEditeur();
  const tours: Noeud[] = [];
  for (const m of messagesGardes(messages)) {
    // A message that cannot be laid out is left out; the rest of the conversation is exported.
    try {
      tours.push(m.role === 'user' ? tourQuestion(m) : tourReponse(m));
    } catch (e) {
      console.warn('Message laissé hors du PDF', m.id, e);
    }
  }
  const pied = (page: number, pages: number): Noeud => ({
    margin: [54, 800 - (841.89 - 62), 54, 0],
    stack: [
      filet(0.75, palette.sand),
      {
        columns: [
          { width: '*', text: hote },
          { width: 'auto', text: `${page} / ${pages}` },
        ],
        fontSize: 7.5,
        color: palette.muted,
        margin: [0, 6, 0, 0],
      },
    ],
  });
  const entete = (page: number): Noeud | null =>
    page === 1
      ? null
      : {
          margin: [54, 26, 54, 0],
          columns: [
            { width: '*', text: 'VANTREL', font: 'Spectral', bold: true, characterSpacing: 1.2, color: palette.marine },
            { width: 'auto', text: espacesPdf(`Conversation du ${jour}`) },
          ],
          fontSize: 7.5,
          color: palette.muted,
        };
  return {
    pageSize: 'A4',
    pageMargins: [54, 54, 54, 62],
    compress,
    language: 'fr-FR',
    info: {
      title: espacesPdf(`VANTREL — Conversation du ${jour}`),
      author: 'VANTREL',
      creator: `VANTREL · ${hote}`,
      producer: 'VANTREL',
    },
    defaultStyle: { font: 'PublicSans', fontSize: 9.5, lineHeight: 1.5, color: palette.body },
    background: (() => ({ canvas: [{ type: 'rect', x: 0, y: 0, w: 595.28, h: 841.89, color: palette.paper }] })) as unknown as TDocumentDefinitions['background'],
    header: entete as unknown as TDocumentDefinitions['header'],
    footer: pied as unknown as TDocumentDefinitions['footer'],
    pageBreakBefore: sautAvant as unknown as TDocumentDefinitions['pageBreakBefore'],
    content: espaces([...blocTitre(long), ...tours, cloture(hote)]) as unknown as TDocumentDefinitions['content'],
  };
}

