/**
 * Vector drawings of the conversation PDF, as SVG documents in points: the palette, the line
 * icons, the brand mark and the small marks of the statistics legends.
 */

export const palette = {
  paper: '#FFFEFB',
  ivory: '#F7F5EF',
  marine: '#10283C',
  body: '#283D4F',
  text: '#4F5960',
  muted: '#7D858A',
  orangePale: '#FEF3E9',
  teal: '#008796',
  tealPale: '#EAF4F3',
  orange: '#F58320',
  sand: '#D8D3C8',
  sandLight: '#E9E5DC',
  sandDark: '#A69A88',
  orangeLine: '#F9C99F',
} as const;

/** Numbers written into SVG attributes: at most three decimals, never NaN. */
export const n = (x: number): string => (Number.isFinite(x) ? String(Math.round(x * 1000) / 1000) : '0');

/** An SVG document of w × h points holding `corps`. */
export const svg = (w: number, h: number, corps: string): string =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${n(w)}" height="${n(h)}" viewBox="0 0 ${n(w)} ${n(h)}">${corps}</svg>`;

/** Line icons on a 24 × 24 grid, keyed by rubric key and by name. */
export const icones: Readonly<Record<string, string>> = {
  public:
    '<path d="M16 21v-2a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v2"/><path d="M16 3.128a4 4 0 0 1 0 7.744"/><path d="M22 21v-2a4 4 0 0 0-3-3.87"/><circle cx="9" cy="7" r="4"/>',
  concernes:
    '<path d="M11 12h2a2 2 0 1 0 0-4h-3c-.6 0-1.1.2-1.4.6L3 14"/><path d="m7 18 1.6-1.4c.3-.4.8-.6 1.4-.6h4c1.1 0 2.1-.4 2.8-1.2l4.6-4.4a2 2 0 0 0-2.75-2.91l-4.2 3.9"/><path d="m2 13 6 6"/>',
  offre:
    '<path d="M10 12h4"/><path d="M10 8h4"/><path d="M14 21v-3a2 2 0 0 0-4 0v3"/><path d="M6 10H4a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2V9a2 2 0 0 0-2-2h-2"/><path d="M6 21V5a2 2 0 0 1 2-2h8a2 2 0 0 1 2 2v16"/>',
  equipement:
    '<path d="M2 20v-8a2 2 0 0 1 2-2h16a2 2 0 0 1 2 2v8"/><path d="M4 10V6a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2v4"/><path d="M12 4v6"/><path d="M2 18h20"/>',
  personnel:
    '<path d="M11 2v2"/><path d="M5 2v2"/><path d="M5 3H4a2 2 0 0 0-2 2v4a6 6 0 0 0 12 0V5a2 2 0 0 0-2-2h-1"/><path d="M8 15a6 6 0 0 0 12 0v-3"/><circle cx="20" cy="10" r="2"/>',
  depenses:
    '<path d="M19 7V4a1 1 0 0 0-1-1H5a2 2 0 0 0 0 4h15a1 1 0 0 1 1 1v4h-3a2 2 0 0 0 0 4h3a1 1 0 0 0 1-1v-2a1 1 0 0 0-1-1"/><path d="M3 5v14a2 2 0 0 0 2 2h15a1 1 0 0 0 1-1v-4"/>',
  besoin_a_venir:
    '<path d="M5 22h14"/><path d="M5 2h14"/><path d="M17 22v-4.172a2 2 0 0 0-.586-1.414L12 12l-4.414 4.414A2 2 0 0 0 7 17.828V22"/><path d="M7 2v4.172a2 2 0 0 0 .586 1.414L12 12l4.414-4.414A2 2 0 0 0 17 6.172V2"/>',
  vantrel_nationaux:
    '<path d="M4 22V4a1 1 0 0 1 .4-.8A6 6 0 0 1 8 2c3 0 5 2 7.333 2q2 0 3.067-.8A1 1 0 0 1 20 4v10a1 1 0 0 1-.4.8A6 6 0 0 1 16 16c-3 0-5-2-8-2a6 6 0 0 0-4 1.528"/>',
  pin: '<path d="M20 10c0 4.993-5.539 10.193-7.399 11.799a1 1 0 0 1-1.202 0C9.539 20.193 4 14.993 4 10a8 8 0 0 1 16 0"/><circle cx="12" cy="10" r="3"/>',
  info: '<circle cx="12" cy="12" r="10"/><path d="M12 16v-4"/><path d="M12 8h.01"/>',
  alert: '<path d="m21.73 18-8-14a2 2 0 0 0-3.48 0l-8 14A2 2 0 0 0 4 21h16a2 2 0 0 0 1.73-3"/><path d="M12 9v4"/><path d="M12 17h.01"/>',
  chart: '<path d="M3 3v16a2 2 0 0 0 2 2h16"/><path d="M18 17V9"/><path d="M13 17V5"/><path d="M8 17v-3"/>',
};

/** The drawing of an icon; a name missing from the table draws the icon of "offre". */
export const dessinIcone = (nom: unknown): string =>
  (typeof nom === 'string' && Object.hasOwn(icones, nom) ? icones[nom] : undefined) ?? icones.offre!;

/** The icon as an SVG of `taille` points, stroked in `couleur`. */
export function svgIcone(nom: unknown, taille: number, couleur: string, largeur = 2): string {
  return svg(
    taille,
    taille,
    `<g transform="scale(${n(taille / 24)})" fill="none" stroke="${couleur}" stroke-width="${n(largeur)}" stroke-linecap="round" stroke-linejoin="round">${dessinIcone(nom)}</g>`,
  );
}

// The brand drawing spans 660 × 770; it is fitted in the 31 × 33 area at (4.5, 3.5) of the tile.
const echelleMarque = Math.min(31 / 660, 33 / 770);
const decalageMarque = [4.5 + (31 - 660 * echelleMarque) / 2, 3.5 + (33 - 770 * echelleMarque) / 2] as const;
const traitMarque = 'fill="none" stroke-linecap="round" stroke-linejoin="round" stroke-width="46"';

/** The brand mark on its rounded tile, `taille` points across. */
export function svgMarque(taille: number): string {
  const dessin =
    `<g ${traitMarque} stroke="${palette.marine}"><path d="M230 70H90V210"/><path d="M90 300V540"/></g>` +
    `<g ${traitMarque}><path d="M170 440A160 160 0 0 1 490 440" stroke="${palette.teal}"/><path d="M250 440A80 80 0 0 1 410 440" stroke="#69AFB6"/></g>` +
    `<path d="M430 70H570V210" stroke="${palette.marine}" ${traitMarque}/><circle cx="570" cy="318" r="40" fill="${palette.orange}"/>` +
    `<g ${traitMarque} stroke="${palette.marine}"><path d="M210 610V690"/><path d="M330 610V720"/><path d="M450 610V690"/></g>`;
  return svg(
    taille,
    taille,
    `<g transform="scale(${n(taille / 40)})">` +
      `<rect x="0.5" y="0.5" width="39" height="39" rx="10" fill="${palette.paper}" stroke="${palette.sand}" stroke-width="1"/>` +
      `<g transform="translate(${n(decalageMarque[0])} ${n(decalageMarque[1])}) scale(${n(echelleMarque)})">${dessin}</g></g>`,
  );
}

/** The diamond of centre (x, y) and half-diagonal r, as a closed path. */
export const losange = (x: number, y: number, r: number): string =>
  `M${n(x)} ${n(y - r)} L${n(x + r)} ${n(y)} L${n(x)} ${n(y + r)} L${n(x - r)} ${n(y)} Z`;

/** The 8 × 8 marks of the legends. */
export const marques = {
  point: (couleur: string = palette.marine) => svg(8, 8, `<circle cx="4" cy="4" r="3" fill="${couleur}"/>`),
  barre: () => svg(8, 8, `<rect x="3.2" y="0.5" width="1.6" height="7" fill="${palette.marine}" fill-opacity="0.65"/>`),
  losange: () => svg(8, 8, `<path d="${losange(4, 4, 3.2)}" fill="${palette.marine}"/>`),
  provisoire: () =>
    svg(8, 8, `<circle cx="4" cy="4" r="2.4" fill="${palette.paper}" stroke="${palette.teal}" stroke-width="1"/>`),
};
