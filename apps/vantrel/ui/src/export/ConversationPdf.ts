/**
 * The conversation PDF module: its own chunk, fetched the first time a conversation is exported,
 * so that the main script never carries the PDF renderer and its fonts.
 */

/** TrueType faces of the PDF, by family and style, as served beside the page. */
export const policesPdf = {
  PublicSans: {
    normal: '/fonts/pdf/PublicSans-400.ttf',
    italics: '/fonts/pdf/PublicSans-400-Italic.ttf',
    bold: '/fonts/pdf/PublicSans-600.ttf',
    bolditalics: '/fonts/pdf/PublicSans-600-Italic.ttf',
  },
  Spectral: {
    normal: '/fonts/pdf/Spectral-Regular.ttf',
    bold: '/fonts/pdf/Spectral-SemiBold.ttf',
  },
} as const;

/** Reads every face of the PDF; rejects with a French text naming the file that could not be read. */
export async function chargerPolicesPdf(): Promise<Map<string, ArrayBuffer>> {
  const chemins = [...new Set(Object.values(policesPdf).flatMap((styles) => Object.values(styles)))];
  const lus = await Promise.all(
    chemins.map(async (chemin) => {
      const reponse = await fetch(chemin);
      if (!reponse.ok) throw `Police du PDF illisible : ${chemin} (HTTP ${reponse.status}).`;
      return [chemin, await reponse.arrayBuffer()] as const;
    }),
  );
  return new Map(lus);
}
