/** The renderer's standard Courier face: its metrics, as a font container. */
declare module 'pdfmake/build/standard-fonts/Courier' {
  const conteneur: { standardFonts: unknown[]; fonts: Record<string, Record<string, string>> };
  export default conteneur;
}
