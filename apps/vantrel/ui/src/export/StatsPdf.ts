/**
 * The statistics view on paper: the panel that opens an answer's card in the conversation PDF.
 * The same cards, blocks and charts as the page, measured in points, every disclosure open, no
 * value tables, plus what paper needs (the group's territories written out, the label of
 * complementary cards, thinned markers and separated end labels on long series).
 *
 * Charts are SVG drawings in points; their texts are laid over them as text of the document's
 * faces (an SVG text would not use them). Legends are one row of columns: an item too long for
 * its share wraps inside its column rather than moving to a new row.
 */
import { lineScale, type StyleLigne } from '../stats/graphiques';
import { isDrawableBlock, isKnownBlock, liste, nombre, objet, ordinal, placeLinear, texte, textes, valueDomain, type Objet, type StatsView } from '../stats/vue';
import { losange, marques, n, palette, svg, svgIcone } from './dessinsPdf';
import { boite, filet, garderAvec, texteNettoye, type Inline, type Noeud, type StyleTexte } from './noeudsPdf';

const objets = (x: unknown): Objet[] => liste(x).map(objet).filter((o): o is Objet => o !== null);
const t = (x: unknown): string => texte(x) ?? '';

/** The width of the blocks inside a panel of width W: its borders and the cards' padding taken off. */
export const largeurInterne = (W: number): number => W - 2 * 0.75 - 22;

const tons: Record<string, { fond: string; bord: string }> = {
  info: { fond: palette.tealPale, bord: '#BFDCDF' },
  warning: { fond: palette.orangePale, bord: palette.orangeLine },
  error: { fond: palette.orangePale, bord: palette.orange },
};
/** The colours of a tone box; any other tone is drawn as "info". */
export const couleursTon = (ton: unknown) => (typeof ton === 'string' && Object.hasOwn(tons, ton) ? tons[ton]! : tons.info!);

const badges: Record<string, { fond: string; couleur: string }> = {
  provisional: { fond: palette.orangePale, couleur: '#C9620B' },
  bounded: { fond: palette.sandLight, couleur: palette.marine },
  derived_rate: { fond: palette.tealPale, couleur: palette.teal },
  size_biased: { fond: palette.sandLight, couleur: palette.text },
};
export const couleursBadge = (kind: unknown) =>
  typeof kind === 'string' && Object.hasOwn(badges, kind) ? badges[kind]! : badges.size_biased!;

// Type roles.
const legende: StyleTexte = { fontSize: 8, bold: true, color: palette.marine };
const petit: StyleTexte = { fontSize: 7, color: palette.muted, lineHeight: 1.4 };
const infime: StyleTexte = { fontSize: 6.5, color: palette.muted, lineHeight: 1.4 };
const fort: StyleTexte = { bold: true, color: palette.marine };

const nettoye = (x: unknown, style: StyleTexte = {}): Inline[] => texteNettoye(t(x), style);
const brut = (x: unknown, style: StyleTexte = {}): Inline => ({ ...style, text: t(x) });

/** A chip as the renderer draws it: a run on its background, a no-break space on each side. */
function puce(contenu: Inline[], fond: string, style: StyleTexte = {}): Inline[] {
  return [{ ...style, text: '\u00A0', background: fond }, ...contenu.map((c) => ({ ...style, ...c, background: fond })), { ...style, text: '\u00A0', background: fond }];
}
const rangeePuces = (puces: Inline[][], marge: number): Noeud => ({
  text: puces.flatMap((p, i) => (i === 0 ? p : [{ text: '  ', fontSize: 6.5 }, ...p])),
  fontSize: 6.5,
  lineHeight: 1.5,
  margin: [0, marge, 0, 0],
});

function boiteTon(ton: unknown, contenus: Noeud[]): Noeud {
  const c = couleursTon(ton);
  return {
    ...boite(contenus, { fond: c.fond, bord: [0.5, c.bord], padding: [5, 8, 8, 5] }),
    fontSize: 7.5,
    lineHeight: 1.4,
    color: palette.marine,
  };
}

const puces = (x: unknown, style: StyleTexte): Noeud[] => textes(x).map((item) => ({ text: [{ text: '• ' }, ...texteNettoye(item)], ...style }));

/** A small mark beside a text, as one item of a legend. */
const itemLegende = (marque: string, contenu: Inline[], style: StyleTexte): Noeud => ({
  width: 'auto',
  columns: [
    { svg: marque, width: 8, height: 8, margin: [0, 1, 0, 0] },
    { width: 'auto', text: contenu, ...style },
  ],
  columnGap: 3,
});
const rangeeLegende = (items: Noeud[], ecart: number, marge: number): Noeud => ({ columns: items, columnGap: ecart, margin: [0, marge, 0, 0] });

/** A text laid over the drawing above it, at (x, y) from the drawing's top-left corner of height h. */
function pose(x: number, y: number, h: number, contenu: Noeud, largeur?: number): Noeud {
  return largeur === undefined
    ? { ...contenu, lineHeight: 1, relativePosition: { x, y: y - h } }
    : { columns: [{ width: largeur, lineHeight: 1, ...contenu }], relativePosition: { x, y: y - h } };
}

// ——— Position strip ———

export interface GeometrieBande {
  x: (v: number) => number;
  pairs: number[];
  mediane: number | null;
  national: number | null;
  cible: number;
  zero: number | null;
  attenuee: boolean;
}

/** The strip's placements at width w, or null without a numeric target or values. */
export function geometrieBande(bloc: Objet, w: number): GeometrieBande | null {
  const signe = bloc.kind === 'evolution_position';
  const cible = nombre(objet(bloc.target)?.value);
  if (cible === null) return null;
  const groupe = objet(bloc.group);
  const pairs = objets(groupe?.peers)
    .map((p) => nombre(p.value))
    .filter((v): v is number => v !== null);
  const mediane = nombre(objet(groupe?.median)?.value);
  const national = nombre(objet(objet(bloc.national)?.point)?.value);
  const d = valueDomain([...pairs, cible, ...(mediane === null ? [] : [mediane]), ...(national === null ? [] : [national])], signe);
  if (!d) return null;
  const x = (v: number) => placeLinear(v, d, 10, w - 10);
  return {
    x,
    pairs,
    mediane,
    national,
    cible,
    zero: signe && d[0] < 0 && d[1] > 0 ? x(0) : null,
    attenuee: bloc.kind === 'position' && bloc.size_biased === true,
  };
}

/** The left edge of the target's 90-wide label, held within the strip. */
export const gaucheEtiquette = (xCible: number, w: number): number => Math.min(w - 90, Math.max(0, xCible - 45));

function bande(bloc: Objet, w: number): Noeud | null {
  const g = geometrieBande(bloc, w);
  if (!g) return null;
  const couleur = g.attenuee ? palette.sandDark : palette.teal;
  const dessin =
    `<line x1="10" y1="24" x2="${n(w - 10)}" y2="24" stroke="${palette.sand}" stroke-width="1"/>` +
    (g.zero === null ? '' : `<line x1="${n(g.zero)}" y1="14" x2="${n(g.zero)}" y2="34" stroke="#B7BEC4" stroke-width="0.75"/>`) +
    g.pairs.map((v) => `<circle cx="${n(g.x(v))}" cy="24" r="2.6" fill="${palette.sandDark}" fill-opacity="0.55"/>`).join('') +
    (g.mediane === null ? '' : `<rect x="${n(g.x(g.mediane) - 0.9)}" y="16" width="1.8" height="16" fill="${palette.marine}" fill-opacity="0.65"/>`) +
    (g.national === null ? '' : `<path d="${losange(g.x(g.national), 24, 3.8)}" fill="${palette.marine}"/>`) +
    `<circle cx="${n(g.x(g.cible))}" cy="24" r="4.8" fill="${couleur}" stroke="${palette.paper}" stroke-width="1.4"/>`;
  const xc = g.x(g.cible);
  return {
    stack: [
      { svg: svg(w, 40, g.attenuee ? `<g opacity="0.6">${dessin}</g>` : dessin), width: w, height: 40 },
      pose(gaucheEtiquette(xc, w), 2, 40, { text: t(objet(bloc.target)?.display), alignment: 'center', fontSize: 7.5, bold: true, color: couleur }, 90),
      ...(g.zero === null ? [] : [pose(g.zero - 10, 33, 40, { text: '0', alignment: 'center', fontSize: 6, color: palette.muted }, 20)]),
    ],
  };
}

function legendePosition(bloc: Objet, ecart = 10, marge = 1): Noeud {
  const cible = objet(bloc.target);
  const groupe = objet(bloc.group);
  const national = objet(bloc.national);
  const items = [itemLegende(marques.point(palette.teal), [brut(cible?.label), { text: ' ' }, brut(cible?.display, fort)], petit)];
  if (groupe)
    items.push(
      itemLegende(
        marques.barre(),
        [{ text: 'Médiane du groupe ' }, brut(objet(groupe.median)?.display, fort), { text: ` (${t(objet(groupe.gap)?.display)})` }],
        petit,
      ),
    );
  if (national) items.push(itemLegende(marques.losange(), [brut(national.label), { text: ' ' }, brut(objet(national.point)?.display, fort)], petit));
  return rangeeLegende(items, ecart, marge);
}

function ligneGroupe(groupe: Objet): Noeud {
  const observes = nombre(groupe.observed);
  const attendus = nombre(groupe.expected);
  return {
    text: [
      { text: 'Groupe homogène : ' },
      ...nettoye(groupe.label, { color: palette.text }),
      { text: ' · ' },
      { text: observes === attendus ? `${observes ?? ''} territoires comparés` : `${observes ?? ''} valeurs pour ${attendus ?? ''} territoires` },
    ],
    ...petit,
  };
}

/** The unit after the leading number of a display ("12,5 %" gives "%"), empty without a number. */
export function uniteAffichage(display: string): string {
  const m = /^[+\-\u2212]?[\d\s\u00A0\u202F.,]+(.*)$/su.exec(display);
  if (!m || !/\d/.test(display.slice(0, display.length - m[1]!.length))) return '';
  return m[1]!.trim();
}

/** A peer's display with the unit taken off its end when it ends with it. */
export function sansUnite(display: string, unite: string): string {
  return unite !== '' && display.endsWith(unite) ? display.slice(0, display.length - unite.length).trim() : display;
}

function territoiresGroupe(bloc: Objet, groupe: Objet): Noeud | null {
  const pairs = objets(groupe.peers);
  if (pairs.length === 0) return null;
  const unite = uniteAffichage(t(objet(bloc.target)?.display));
  return {
    text: [
      { text: `Territoires du groupe${unite ? ` (${unite})` : ''} : `, bold: true },
      ...pairs.flatMap((p, i) => [
        ...(i === 0 ? [] : [{ text: ' · ' }]),
        { text: `${t(p.label)} ` },
        { text: sansUnite(t(p.display), unite), color: palette.text },
      ]),
    ],
    ...infime,
    margin: [0, 2, 0, 0],
  };
}

const sansNul = (x: (Noeud | null)[]): Noeud[] => x.filter((y): y is Noeud => y !== null);

function blocPosition(bloc: Objet, w: number): Noeud {
  const groupe = objet(bloc.group);
  const evolution = bloc.kind === 'evolution_position';
  const fenetre = objet(bloc.window);
  const titre = evolution ? `${t(bloc.title)} · ${t(fenetre?.from)} → ${t(fenetre?.to)}` : t(bloc.title);
  return {
    stack: sansNul([
      { text: nettoye(titre), ...legende, margin: [0, 0, 0, 2] },
      !evolution && bloc.size_biased === true ? { text: "Effectifs : l'écart reflète d'abord la taille des territoires.", ...petit } : null,
      bande(bloc, w),
      legendePosition(bloc),
      evolution
        ? {
            text: [...nettoye(`${t(bloc.from_display)} → ${t(bloc.to_display)}`), { text: ` · ${t(fenetre?.rule)}` }],
            ...petit,
          }
        : null,
      groupe ? ligneGroupe(groupe) : null,
      ...puces(bloc.notes, petit),
      groupe ? territoiresGroupe(bloc, groupe) : null,
    ]),
    unbreakable: true,
  };
}

function blocEvolution(bloc: Objet): Noeud {
  const de = objet(bloc.from);
  const a = objet(bloc.to);
  return {
    text: [
      brut(de?.display, { fontSize: 9.5, color: palette.marine }),
      { text: ' ' },
      brut(de?.label, infime),
      { text: ' ' },
      { text: '→', font: 'Spectral', fontSize: 9.5, color: palette.muted },
      { text: ' ' },
      brut(a?.display, { fontSize: 9.5, color: palette.marine }),
      { text: ' ' },
      brut(a?.label, infime),
      { text: '  ' },
      brut(objet(bloc.change)?.display, { fontSize: 9.5, bold: true, color: palette.marine }),
    ],
    unbreakable: true,
  };
}

// ——— Series ———

/** Line styles of the series by role, in points; any other role is drawn as "national". */
const traits: Readonly<Record<string, StyleLigne>> = {
  target: { couleur: palette.teal, largeur: 1.8, tirets: undefined, opacite: 1 },
  group_median: { couleur: palette.sandDark, largeur: 1.4, tirets: '4 2.5', opacite: 1 },
  national: { couleur: palette.marine, largeur: 1.1, tirets: '1.2 2.4', opacite: 0.75 },
};
export const styleTrait = (role: unknown): StyleLigne =>
  (typeof role === 'string' && Object.hasOwn(traits, role) ? traits[role] : undefined) ?? traits.national!;

export interface Etiquette {
  y: number;
  display: string;
  couleur: string;
  gras: boolean;
}

/** End labels sorted from the top, each moved down to 9 below the one before when closer than that. */
export function espacerEtiquettes(etiquettes: readonly Etiquette[]): Etiquette[] {
  const triees = [...etiquettes].sort((a, b) => a.y - b.y);
  for (let i = 1; i < triees.length; i++) {
    const avant = triees[i - 1]!;
    if (triees[i]!.y < avant.y + 9) triees[i] = { ...triees[i]!, y: avant.y + 9 };
  }
  return triees;
}

export interface GeometrieSerie {
  R: number;
  lignes: Array<{ style: StyleLigne; chemins: string[]; marqueurs: Array<{ x: number; y: number; provisoire: boolean }>; cible: boolean }>;
  etiquettes: Etiquette[];
  debut: string;
  fin: string;
  provisoire: boolean;
}

/** The series chart at width w (height 118), or null with fewer than 2 periods or no value. */
export function geometrieSerie(bloc: Objet, w: number): GeometrieSerie | null {
  const lignes = objets(bloc.lines);
  const points = (l: Objet) => objets(l.points);
  const periodes = [...new Set(lignes.flatMap((l) => points(l).map((p) => texte(p.period))).filter((p): p is string => p !== null))].sort();
  const valeurs = lignes.flatMap((l) => points(l).map((p) => nombre(p.value))).filter((v): v is number => v !== null);
  if (periodes.length < 2 || valeurs.length === 0) return null;
  const d = valueDomain(valeurs);
  if (!d) return null;
  const R = w - 52;
  const rang = new Map(periodes.map((p, i) => [p, i]));
  const x = (periode: string) => 4 + ((rang.get(periode) ?? 0) / (periodes.length - 1)) * (R - 4);
  const y = (v: number) => placeLinear(v, d, 102, 8);
  const etiquettes: Etiquette[] = [];
  let provisoire = false;
  const dessinees = lignes.map((l) => {
    const cible = l.role === 'target';
    const style = styleTrait(l.role);
    const pts = points(l);
    const chemins: string[] = [];
    const marqueurs: Array<{ x: number; y: number; provisoire: boolean }> = [];
    let courant = '';
    let dernier: { y: number; display: string } | null = null;
    for (const p of pts) {
      const v = nombre(p.value);
      const periode = texte(p.period);
      if (cible && p.provisional === true) provisoire = true;
      if (v === null || periode === null) {
        if (courant) chemins.push(courant);
        courant = '';
        continue;
      }
      courant += `${courant ? ' L' : 'M'}${n(x(periode))} ${n(y(v))}`;
      dernier = { y: y(v), display: t(p.display) };
      if (cible && (pts.length <= 24 || p.provisional === true)) marqueurs.push({ x: x(periode), y: y(v), provisoire: p.provisional === true });
    }
    if (courant) chemins.push(courant);
    if (dernier) etiquettes.push({ ...dernier, couleur: style.couleur, gras: cible });
    return { style, chemins, marqueurs, cible };
  });
  const ligneCible = lignes.find((l) => l.role === 'target');
  const pc = ligneCible ? points(ligneCible) : [];
  return {
    R,
    lignes: dessinees,
    etiquettes: espacerEtiquettes(etiquettes),
    debut: (ligneCible && texte(pc[0]?.short)) ?? periodes[0]!,
    fin: (ligneCible && texte(pc[pc.length - 1]?.short)) ?? periodes[periodes.length - 1]!,
    provisoire,
  };
}

const attributsTrait = (s: StyleLigne) =>
  `stroke="${s.couleur}" stroke-width="${n(s.largeur)}" stroke-opacity="${n(s.opacite)}"${s.tirets ? ` stroke-dasharray="${s.tirets}"` : ''} fill="none" stroke-linecap="round" stroke-linejoin="round"`;

function graphiqueSerie(bloc: Objet, w: number): Noeud | null {
  const g = geometrieSerie(bloc, w);
  if (!g) return null;
  const H = 118;
  const dessin =
    `<line x1="4" y1="102" x2="${n(g.R)}" y2="102" stroke="${palette.sand}" stroke-width="0.75"/>` +
    [8, 55].map((yy) => `<line x1="4" y1="${yy}" x2="${n(g.R)}" y2="${yy}" stroke="${palette.sandLight}" stroke-width="0.5" stroke-dasharray="2 2"/>`).join('') +
    g.lignes.map((l) => l.chemins.map((c) => `<path d="${c}" ${attributsTrait(l.style)}/>`).join('')).join('') +
    g.lignes
      .flatMap((l) =>
        l.marqueurs.map((m) =>
          m.provisoire
            ? `<circle cx="${n(m.x)}" cy="${n(m.y)}" r="2.4" fill="${palette.paper}" stroke="${l.style.couleur}" stroke-width="1"/>`
            : `<circle cx="${n(m.x)}" cy="${n(m.y)}" r="1.8" fill="${l.style.couleur}" stroke="${l.style.couleur}" stroke-width="1"/>`,
        ),
      )
      .join('');
  return {
    stack: [
      { svg: svg(w, H, dessin), width: w, height: H },
      ...g.etiquettes.map((e) => pose(g.R + 5, e.y - 4.5, H, { text: e.display, fontSize: 7, bold: e.gras, color: e.couleur })),
      pose(4, 108, H, { text: g.debut, fontSize: 6.5, color: palette.muted }),
      pose(g.R - 60, 108, H, { text: g.fin, alignment: 'right', fontSize: 6.5, color: palette.muted }, 60),
    ],
    margin: [0, 2, 0, 0],
  };
}

function legendeSerie(bloc: Objet, provisoire: boolean): Noeud {
  const items: Noeud[] = objets(bloc.lines).map((l) => {
    const s = styleTrait(l.role);
    return {
      width: 'auto',
      columns: [
        { svg: svg(16, 6, `<line x1="0" y1="3" x2="16" y2="3" ${attributsTrait(s)}/>`), width: 16, height: 6, margin: [0, 2, 0, 0] },
        { width: 'auto', text: t(l.label), ...petit },
      ],
      columnGap: 3,
    };
  });
  if (provisoire) items.push(itemLegende(marques.provisoire(), [{ text: 'valeur provisoire' }], petit));
  return rangeeLegende(items, 10, 1);
}

function blocSerie(bloc: Objet, w: number): Noeud {
  const g = geometrieSerie(bloc, w);
  return {
    stack: sansNul([
      { text: [...nettoye(bloc.title), { text: ` (${t(bloc.unit_label)})`, fontSize: 7, bold: false, color: palette.muted }], ...legende, margin: [0, 0, 0, 2] },
      graphiqueSerie(bloc, w),
      legendeSerie(bloc, g?.provisoire ?? false),
      texte(bloc.truncation) ? { text: nettoye(bloc.truncation), ...petit } : null,
      ...puces(bloc.notes, petit),
    ]),
    unbreakable: true,
  };
}

// ——— Comparison ———

/** Fill widths of the comparison bars in percent of the track; null when no value is above 0. */
export function largeursBarres(rows: unknown[]): number[] | null {
  const valeurs = rows.map((r) => nombre(objet(r)?.value));
  const plus = valeurs.reduce<number>((m, v) => (v !== null && v > m ? v : m), 0);
  if (!(plus > 0)) return null;
  return valeurs.map((v) => (v === null ? 0 : Math.max((v / plus) * 100, 1)));
}

function blocComparaison(bloc: Objet, w: number): Noeud {
  const rows = objets(bloc.rows);
  const tete: Noeud = { text: nettoye(bloc.title), ...legende, margin: [0, 0, 0, 4] };
  if (bloc.size_biased === true) {
    return {
      stack: [
        tete,
        { text: "Effectifs : les écarts reflètent d'abord la taille des territoires.", ...petit, margin: [0, 0, 0, 2] },
        ...rows.map((r) => ({
          ...boite(
            {
              columns: [
                { width: '*', text: t(r.territory), fontSize: 7.5, color: palette.text, bold: r.highlight === true },
                { width: 'auto', text: [{ text: `${t(r.display)} ` }, { text: t(bloc.unit), color: palette.muted }], fontSize: 7.5, color: palette.marine },
              ],
            },
            { bordBas: [0.5, palette.sandLight], padding: [2.5, 0, 0, 2.5] },
          ),
        })),
      ],
      unbreakable: true,
    };
  }
  const largeurs = largeursBarres(rows);
  const piste = w - 105 - 72 - 12;
  return {
    stack: [
      tete,
      ...(largeurs === null
        ? []
        : rows.map((r, i) => {
            const fort = r.highlight === true;
            const l = (largeurs[i]! / 100) * piste;
            return {
              columns: [
                { width: 105, text: t(r.territory), fontSize: 7.5, color: fort ? palette.marine : palette.text, bold: fort },
                {
                  width: piste,
                  svg: svg(
                    piste,
                    6,
                    `<rect width="${n(piste)}" height="6" rx="3" fill="${palette.sandLight}"/>` +
                      (l > 0 ? `<rect width="${n(l)}" height="6" rx="3" fill="${fort ? palette.teal : '#7FC3CA'}"/>` : ''),
                  ),
                  height: 6,
                  margin: [0, 2.5, 0, 0],
                },
                { width: 72, text: t(r.display), alignment: 'right', fontSize: 7.5, color: palette.marine, bold: fort },
              ],
              columnGap: 6,
              margin: [0, 0, 0, 3],
            };
          })),
    ],
    unbreakable: true,
  };
}

function blocAlternatives(bloc: Objet): Noeud {
  return {
    stack: [
      { text: 'Autres repères disponibles', ...legende, margin: [0, 0, 0, 2] },
      { text: "Distincts de la valeur demandée, qu'ils ne remplacent pas.", ...petit, margin: [0, 0, 0, 3] },
      ...objets(bloc.items).map((item) => ({
        columns: [
          { svg: svg(3, 3, `<circle cx="1.5" cy="1.5" r="1.5" fill="${palette.teal}"/>`), width: 3, height: 3, margin: [0, 4, 0, 0] },
          {
            width: '*',
            text: [
              ...nettoye(item.display, fort),
              { text: ` — ${t(item.territory)}, ${t(item.period)} ` },
              { text: `(${t(item.kind)})`, fontSize: 6.5, color: palette.muted },
            ],
            fontSize: 7.5,
            color: palette.text,
            lineHeight: 1.4,
          },
        ],
        columnGap: 6,
        margin: [0, 0, 0, 2],
      })),
    ],
    unbreakable: true,
  };
}

// ——— Portrait ———

/** The right column of a portrait line: 40 % of the width, rounded. */
export const largeurDroite = (w: number): number => Math.round(w * 0.4);

function echelle(scale: Objet, rw: number): Noeud | null {
  const g = lineScale(scale, 6, rw - 12);
  if (!g) return null;
  return {
    stack: [
      {
        svg: svg(
          rw,
          14,
          `<line x1="6" y1="7" x2="${n(rw - 6)}" y2="7" stroke="${palette.sand}" stroke-width="2" stroke-linecap="round"/>` +
            (g.mediane === null ? '' : `<rect x="${n(g.mediane - 0.8)}" y="2" width="1.6" height="10" fill="${palette.marine}" fill-opacity="0.65"/>`) +
            (g.national === null ? '' : `<path d="${losange(g.national, 7, 3.4)}" fill="${palette.marine}"/>`) +
            `<circle cx="${n(g.cible)}" cy="7" r="4.2" fill="${palette.teal}" stroke="${palette.paper}" stroke-width="1.6"/>`,
        ),
        width: rw,
        height: 14,
      },
      {
        columns: [
          { width: '*', text: t(scale.min_display) },
          { width: 'auto', text: t(scale.max_display) },
        ],
        fontSize: 6,
        color: palette.muted,
        lineHeight: 1.2,
      },
    ],
  };
}

const fleches: Record<string, string> = { up: '↗', down: '↘', flat: '→' };

function colonneDroite(ligne: Objet, rw: number): Noeud[] {
  if (ligne.projected === true) return [{ text: 'Projection DREES : valeur projetée, pas une observation.', ...infime, margin: [0, 2, 0, 0] }];
  const scale = objet(ligne.scale);
  const rang = objet(ligne.rank);
  const groupe = objet(ligne.group);
  const national = objet(ligne.national);
  if (scale) {
    const sortie: Noeud[] = sansNul([echelle(scale, rw)]);
    if (rang || groupe) {
      const morceaux: Inline[] = [];
      if (rang) morceaux.push(brut(rang.display, fort));
      if (rang && groupe) morceaux.push({ text: '   ' });
      if (groupe) {
        const r = nombre(groupe.rank);
        morceaux.push({ text: r === null ? '' : ordinal(r), ...fort }, { text: ` sur ${nombre(groupe.among) ?? ''} du groupe` });
      }
      sortie.push({ text: morceaux, ...infime, color: palette.text, margin: [0, 1, 0, 0] });
    }
    if (groupe || national) {
      const items: Noeud[] = [];
      if (groupe) items.push(itemLegende(marques.barre(), [{ text: 'groupe ' }, brut(groupe.median_display, fort)], infime));
      if (national) items.push(itemLegende(marques.losange(), [{ text: 'France ' }, brut(national.display, fort)], infime));
      sortie.push(rangeeLegende(items, 8, 1));
    }
    const medianes = objets(ligne.group_medians);
    if (medianes.length > 0)
      sortie.push({
        text: `Médianes des groupes : ${medianes.map((m) => `${t(m.label)} ${t(m.display)}`).join(' · ')}`,
        ...infime,
        margin: [0, 2, 0, 0],
      });
    return sortie;
  }
  if (texte(ligne.display) !== null)
    return [
      {
        text: [
          ...(national ? [{ text: 'France ' }, brut(national.display, fort), { text: ' · ' }] : []),
          { text: "Effectif : pas de rang (l'écart reflète la taille du territoire)." },
        ],
        ...infime,
        margin: [0, 2, 0, 0],
      },
    ];
  return [];
}

function lignePortrait(ligne: Objet, rw: number, premiere: boolean): Noeud {
  const gauche: Noeud[] = [
    {
      text: [
        ...nettoye(ligne.label),
        ...(ligne.level === 'national' ? [{ text: ' (France)', fontSize: 6.5, bold: false, color: palette.muted }] : []),
      ],
      fontSize: 8,
      bold: true,
      color: palette.marine,
      lineHeight: 1.3,
    },
  ];
  if (texte(ligne.sublabel)) gauche.push({ text: nettoye(ligne.sublabel), ...infime });
  const display = texte(ligne.display);
  if (display !== null) {
    const evolution = objet(ligne.evolution);
    const contenu: Inline[] = [
      { text: display, fontSize: 12, bold: true, color: palette.marine },
      { text: '  ' },
      { text: `${ligne.projected === true ? 'en ' : ''}${t(ligne.period)}`, ...infime },
    ];
    if (ligne.projected === true) contenu.push({ text: '  ' }, ...puce([{ text: 'projection' }], palette.paper, { fontSize: 6.5, color: palette.orange }));
    if (evolution) {
      const fleche = typeof evolution.direction === 'string' ? fleches[evolution.direction] : undefined;
      contenu.push(
        { text: '  ' },
        ...puce(
          [
            ...(fleche ? [{ text: fleche, font: 'Spectral' }, { text: ' ' }] : []),
            { text: `${t(evolution.display)} depuis ${t(evolution.from_period)}` },
          ],
          palette.sandLight,
          { fontSize: 6.5, color: palette.marine },
        ),
      );
    }
    gauche.push({ text: contenu, lineHeight: 1.1, margin: [0, 2, 0, 0] });
  } else {
    gauche.push({ text: nettoye(texte(ligne.absent_note) ?? 'Valeur non publiée.'), ...petit, italics: true, margin: [0, 2, 0, 0] });
  }
  const details = objets(ligne.expanded);
  if (details.length > 0)
    gauche.push({
      text: details.flatMap((d, i) => [...(i === 0 ? [] : [{ text: '   ' }]), { text: `${t(d.label)} ` }, brut(d.display, fort)]),
      ...infime,
      color: palette.text,
      margin: [0, 2, 0, 0],
    });
  for (const c of textes(ligne.caveats)) gauche.push({ text: texteNettoye(c), ...infime, color: palette.text, margin: [0, 1, 0, 0] });
  const rangee: Noeud = {
    columns: [
      { width: '*', stack: gauche },
      { width: rw, stack: colonneDroite(ligne, rw) },
    ],
    columnGap: 14,
  };
  return {
    ...boite(rangee, { padding: [5, 0, 0, 5], ...(premiere ? {} : { bordHaut: [0.5, palette.sandLight] as const }) }),
    unbreakable: true,
  };
}

const libellesTerritoire: Record<string, string> = {
  departement: 'PORTRAIT · DÉPARTEMENT',
  region: 'PORTRAIT · RÉGION',
  national: 'PORTRAIT · FRANCE',
};

function blocPortrait(bloc: Objet, w: number): Noeud {
  const rw = largeurDroite(w);
  const groupes = textes(bloc.groups);
  const tete: Noeud = {
    stack: sansNul([
      {
        columns: [
          { svg: svgIcone('pin', 8, palette.teal), width: 8, height: 8, margin: [0, 0.5, 0, 0] },
          {
            width: '*',
            text:
              typeof bloc.territory_kind === 'string' && Object.hasOwn(libellesTerritoire, bloc.territory_kind)
                ? libellesTerritoire[bloc.territory_kind]!
                : 'PORTRAIT',
            fontSize: 6.5,
            bold: true,
            characterSpacing: 1,
            color: palette.muted,
          },
        ],
        columnGap: 3,
      },
      {
        text: [
          ...nettoye(bloc.territory, { font: 'Spectral', bold: true, fontSize: 15, color: palette.marine }),
          { text: '  ' },
          ...nettoye(bloc.title, { font: 'Spectral', fontSize: 11.5, color: palette.teal }),
        ],
        lineHeight: 1.2,
        margin: [0, 1, 0, 0],
      },
      groupes.length > 0
        ? rangeePuces(
            groupes.map((g) => puce([{ text: 'Groupe : ' }, { text: g, bold: true }], palette.sandLight, { color: palette.marine })),
            4,
          )
        : null,
      {
        columns: [
          itemLegende(marques.point(palette.teal), [{ text: 'territoire' }], infime),
          itemLegende(marques.barre(), [{ text: 'médiane du groupe' }], infime),
          itemLegende(marques.losange(), [{ text: 'France' }], infime),
          {
            width: '*',
            text: '· Dernière année publiée ligne par ligne · évolution sur 5 ans · rang : 1er = valeur la plus élevée',
            ...infime,
          },
        ],
        columnGap: 10,
        margin: [0, 5, 0, 0],
      },
    ]),
    unbreakable: true,
  };
  const rubriques = objets(bloc.rubrics).map((r) => ({
    stack: [
      filet(0.5, palette.sand, [0, 6, 0, 6]),
      garderAvec(
        50,
        {
          columns: [
            { svg: svgIcone(r.rubric, 10, palette.teal, 1.75), width: 10, height: 10 },
            { width: '*', text: t(r.label).toLocaleUpperCase('fr-FR'), fontSize: 7, bold: true, characterSpacing: 0.9, color: palette.marine, margin: [0, 1, 0, 0] },
          ],
          columnGap: 4,
          margin: [0, 0, 0, 1],
        },
        12,
      ),
      ...objets(r.lines).map((l, i) => lignePortrait(l, rw, i === 0)),
    ],
  }));
  return { stack: [tete, ...rubriques] };
}

/** One known block at width w; a block that lacks what its drawing needs gives null. */
function dessinerBloc(bloc: Objet, w: number): Noeud | null {
  if (!isDrawableBlock(bloc)) return null;
  switch (bloc.kind) {
    case 'position':
    case 'evolution_position':
      return blocPosition(bloc, w);
    case 'evolution':
      return blocEvolution(bloc);
    case 'series':
      return blocSerie(bloc, w);
    case 'comparison':
      return blocComparaison(bloc, w);
    case 'alternatives':
      return blocAlternatives(bloc);
    case 'redirect':
      return boiteTon('info', [{ text: nettoye(bloc.message) }]);
    case 'notice':
      return boiteTon(bloc.tone, [{ text: nettoye(bloc.message) }]);
    case 'portrait':
      return blocPortrait(bloc, w);
    default:
      return null;
  }
}

function blocsCarte(carte: Objet, w: number, marge: number): Noeud[] {
  const dessines = objets(carte.blocks)
    .filter(isKnownBlock)
    .map((b) => {
      try {
        return dessinerBloc(b, w);
      } catch {
        return null;
      }
    })
    .filter((b): b is Noeud => b !== null);
  return dessines.map((b, i) => ({ stack: [b], margin: [0, i === 0 ? marge : 10, 0, 0] }));
}

function definition(details: Objet): Noeud {
  const source = t(details.source) + (texte(details.edition) ? ` — ${t(details.edition)}` : '');
  const rangees = (
    [
      ['Définition', t(details.definition)],
      ['Base temporelle', t(details.time_basis)],
      ['Unité de compte', t(details.counting_unit)],
      ['Source', texte(details.source) ? source : ''],
      ['Couverture', t(details.coverage)],
    ] as const
  ).filter(([, v]) => v !== '');
  return {
    ...boite(
      [
        { text: 'DÉFINITION ET SOURCE', fontSize: 6, bold: true, characterSpacing: 0.8, color: palette.muted, margin: [0, 0, 0, 2] },
        ...rangees.map(([cle, valeur], i) => ({
          columns: [
            { width: 70, text: cle, bold: true },
            { width: '*', text: texteNettoye(valeur) },
          ],
          fontSize: 6.5,
          color: palette.text,
          lineHeight: 1.35,
          margin: [0, i === 0 ? 0 : 1.5, 0, 0],
        })),
        ...textes(details.notes).map((note) => ({
          text: [{ text: '• ' }, ...texteNettoye(note)],
          fontSize: 6.5,
          color: palette.text,
          lineHeight: 1.35,
          margin: [0, 1.5, 0, 0],
        })),
      ],
      { fond: palette.ivory, padding: [5, 7, 7, 5] },
    ),
    unbreakable: true,
    margin: [0, 8, 0, 0],
  };
}

function corpsCarte(carte: Objet, w: number): Noeud[] {
  const corps: Noeud[] = [
    {
      text: [
        ...nettoye(carte.title, { fontSize: 9.5, bold: true, color: palette.marine }),
        ...(texte(carte.subtitle) ? [{ text: '   ' }, ...nettoye(carte.subtitle, { fontSize: 8.5, color: palette.muted })] : []),
      ],
      lineHeight: 1.3,
    },
  ];
  const headline = objet(carte.headline);
  if (headline) {
    const grand = headline.kind === 'exact' || headline.kind === 'bounded';
    const ligne: Inline[] = nettoye(
      headline.display,
      grand
        ? { font: 'Spectral', bold: true, fontSize: 22, color: palette.marine }
        : { font: 'Spectral', fontSize: 14, color: palette.muted },
    );
    if (grand && texte(headline.unit)) ligne.push({ text: '  ' }, ...nettoye(headline.unit, { font: 'PublicSans', fontSize: 9, color: palette.text }));
    if (texte(headline.label)) ligne.push({ text: '   ' }, ...nettoye(headline.label, { font: 'PublicSans', fontSize: 7, color: palette.muted }));
    corps.push({
      stack: sansNul([
        { text: ligne, lineHeight: 1.15, margin: [0, 3, 0, 0] },
        texte(headline.note) ? { text: nettoye(headline.note), fontSize: 7, color: palette.muted, margin: [0, 2, 0, 0] } : null,
      ]),
      unbreakable: true,
    });
  }
  const listeBadges = objets(carte.badges);
  if (listeBadges.length > 0)
    corps.push(
      rangeePuces(
        listeBadges.map((b) => {
          const c = couleursBadge(b.kind);
          return puce([{ text: t(b.label) }], c.fond, { bold: true, color: c.couleur });
        }),
        5,
      ),
    );
  for (const c of textes(carte.caveats))
    corps.push({
      columns: [
        { svg: svgIcone('alert', 7.5, palette.orange), width: 7.5, height: 7.5, margin: [0, 1, 0, 0] },
        { width: '*', text: texteNettoye(c), fontSize: 7, color: palette.text, lineHeight: 1.4 },
      ],
      columnGap: 4,
      margin: [0, 3, 0, 0],
    });
  corps.push(...blocsCarte(carte, w, 10));
  const details = objet(carte.details);
  if (details) corps.push(definition(details));
  return corps;
}

function carte(c: Objet, w: number): Noeud[] {
  if (c.layout === 'portrait') return blocsCarte(c, w, 0);
  if (c.layout === 'secondary')
    return [{ text: 'REPÈRE COMPLÉMENTAIRE', ...infime, characterSpacing: 0.6, margin: [0, 0, 0, 2] }, ...corpsCarte(c, w)];
  return corpsCarte(c, w);
}

/** The statistics panel of an answer's card, drawn at width W (457.78 in the card). */
export function PdfStatsPanel(vue: StatsView, W: number): Noeud {
  const w = largeurInterne(W);
  const cartes = objets(vue.cards);
  const contenu: Noeud[] = [
    garderAvec(
      110,
      boite(
        {
          columns: [
            { svg: svgIcone('chart', 9, palette.teal), width: 9, height: 9, margin: [0, 0.5, 0, 0] },
            { width: '*', text: 'REPÈRES STATISTIQUES', fontSize: 7, bold: true, characterSpacing: 1, color: palette.marine },
            { width: 'auto', text: 'Calcul VANTREL · sources publiques', fontSize: 6.5, color: palette.muted },
          ],
          columnGap: 5,
        },
        { fond: palette.ivory, bordBas: [0.5, palette.sand], padding: [5, 11, 11, 5] },
      ),
      20,
    ),
  ];
  const notice = objet(vue.notice);
  if (vue.display === 'notice' && notice) {
    contenu.push({
      stack: [
        boiteTon(notice.tone, [
          { text: nettoye(notice.title), bold: true },
          { text: nettoye(notice.message) },
          ...textes(notice.items).map((item) => ({ text: [{ text: '• ' }, ...texteNettoye(item)] })),
        ]),
      ],
      margin: [11, 8, 11, cartes.length === 0 ? 8 : 0],
    });
  }
  const hypotheses = textes(vue.assumptions);
  if (hypotheses.length > 0) {
    contenu.push({
      stack: hypotheses.map((h, i) => ({
        columns: [
          { svg: svgIcone('info', 7.5, palette.muted), width: 7.5, height: 7.5, margin: [0, 1, 0, 0] },
          { width: '*', text: texteNettoye(h), fontSize: 7, color: palette.text, lineHeight: 1.4 },
        ],
        columnGap: 4,
        margin: [0, i === 0 ? 3 : 5, 0, 0],
      })),
      margin: [11, 7, 11, 0],
    });
  }
  cartes.forEach((c, i) => {
    let dessin: Noeud[];
    try {
      dessin = carte(c, w);
    } catch {
      return;
    }
    contenu.push({
      ...boite(dessin, { padding: [9, 11, 11, 9], ...(i === 0 ? {} : { bordHaut: [0.5, palette.sandLight] as const }) }),
    });
  });
  return {
    ...boite(contenu, { fond: palette.paper, bord: [0.75, palette.sand] }),
    margin: [0, 0, 0, 10],
  };
}
