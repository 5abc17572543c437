/**
 * The conversation PDF module: its own chunk, fetched the first time a conversation is exported,
 * so that the main script never carries the PDF renderer and its fonts.
 *
 * The document is laid out by pdfmake (over pdfkit): TrueType subsets with a Unicode map, the
 * standard Courier face for code, no hyphenation (pdfmake has none).
 *
 * Where the renderer cannot draw the intended shape exactly, the nearest one is drawn:
 * - the boxes whose content flows (the question bubble, the answer card, quotes, code, tables,
 *   tone boxes, the statistics panel and its definitions, source groups) have square corners: a
 *   filled, outlined block that may split across pages is a one-cell table, which has no radius;
 * - chips (themes, badges, the group pills and the two chips of portrait lines) are text runs on
 *   a background colour, separated by spaces, in one wrapping paragraph: no radius, no outline
 *   (the "projection" chip keeps its orange text on paper without its orange border), and a
 *   padding of a no-break space on each side;
 * - the dashed line between portrait lines is drawn solid, and the head of the statistics panel
 *   has square top corners.
 * Discs, dots, squares, marks, icons, the brand mark and every chart are SVG drawings in points
 * at their exact coordinates.
 */
import pdfMake from 'pdfmake/build/pdfmake';
import courier from 'pdfmake/build/standard-fonts/Courier';
import { definitionConversation, type MessagePdf } from './documentPdf';

/** TrueType faces of the PDF, by family and style, as served under "{origin}/fonts/pdf". */
const policesPdf = {
  PublicSans: {
    normal: 'PublicSans-400.ttf',
    italics: 'PublicSans-400-Italic.ttf',
    bold: 'PublicSans-600.ttf',
    bolditalics: 'PublicSans-600-Italic.ttf',
  },
  Spectral: {
    normal: 'Spectral-Regular.ttf',
    italics: 'Spectral-Regular.ttf',
    bold: 'Spectral-SemiBold.ttf',
    bolditalics: 'Spectral-SemiBold.ttf',
  },
} as const;

const fichiersPolices = [...new Set(Object.values(policesPdf).flatMap((styles) => Object.values(styles)))];

/** The base the fonts were last registered with. */
let baseEnregistree: string | null = null;

const enBase64 = (octets: ArrayBuffer): string => {
  const u8 = new Uint8Array(octets);
  let binaire = '';
  for (let i = 0; i < u8.length; i += 0x8000) binaire += String.fromCharCode(...u8.subarray(i, i + 0x8000));
  return btoa(binaire);
};

/**
 * Reads the six files under `base` into the renderer, once per base. The renderer may fetch
 * nothing but them. Rejects with a French text naming the file that could not be read.
 */
async function enregistrerPolices(base: string): Promise<void> {
  if (baseEnregistree === base) return;
  const prefixe = `${base}/`;
  pdfMake.setUrlAccessPolicy((url: string) => url.startsWith(prefixe) && fichiersPolices.some((f) => url === prefixe + f));
  const lus = await Promise.all(
    fichiersPolices.map(async (fichier) => {
      let reponse: Response;
      try {
        reponse = await fetch(prefixe + fichier);
      } catch (e) {
        throw `Police du PDF illisible : ${fichier} (${e instanceof Error ? e.message : String(e)}).`;
      }
      if (!reponse.ok) throw `Police du PDF illisible : ${fichier} (HTTP ${reponse.status}).`;
      return [fichier, { data: enBase64(await reponse.arrayBuffer()), encoding: 'base64' }] as const;
    }),
  );
  pdfMake.addVirtualFileSystem(Object.fromEntries(lus) as unknown as Parameters<typeof pdfMake.addVirtualFileSystem>[0]);
  pdfMake.addFontContainer(courier as unknown as Parameters<typeof pdfMake.addFontContainer>[0]);
  pdfMake.setFonts({
    ...policesPdf,
    Courier: { normal: 'Courier', bold: 'Courier', italics: 'Courier', bolditalics: 'Courier' },
  });
  baseEnregistree = base;
}

interface OptionsRendu {
  /** The origin the fonts are read from; the page's own by default. */
  origine?: string;
  /** Uncompressed streams, for reading the file's structure in tests. */
  compress?: boolean;
}

/** The conversation as a PDF document. */
export async function renderConversationPdf(
  messages: readonly MessagePdf[],
  maintenant: Date = new Date(),
  options: OptionsRendu = {},
): Promise<Blob> {
  await enregistrerPolices(`${options.origine ?? window.location.origin}/fonts/pdf`);
  const definition = definitionConversation(messages, maintenant, options.compress ?? true);
  const octets: Uint8Array = await pdfMake.createPdf(definition).getBuffer();
  return new Blob([octets as BlobPart], { type: 'application/pdf' });
}
