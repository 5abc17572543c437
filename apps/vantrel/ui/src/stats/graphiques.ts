/**
 * Geometry of the panel's small charts, in the coordinates of their viewBoxes. Every member is
 * read with care; a value that is not a finite number counts as absent, so that no NaN ever
 * reaches an attribute.
 */
import { liste, nombre, objet, placeLinear, texte, valueDomain, type Objet } from './vue';

export const couleurs = {
  teal: '#008796',
  marine: '#10283C',
  sand: '#D8D3C8',
  sandDark: '#A69A88',
  muted: '#7D858A',
  surface: '#FFFEFB',
} as const;

const contenu = (x: unknown) => texte(x) ?? '';
/** "{label} : {display}", the hover title of a mark. */
export const titreMarque = (label: unknown, display: unknown) => `${contenu(label)} : ${contenu(display)}`;

export interface Marque {
  x: number;
  titre: string;
}

export interface Bande {
  axe: { x1: number; x2: number; y: number };
  zero: number | null;
  pairs: Marque[];
  mediane: Marque | null;
  national: Marque | null;
  cible: Marque & { couleur: string; etiquetteX: number; display: string };
}

/** The position strip (viewBox 0 0 320 44); null when the target has no value. */
export function positionStrip(bloc: Objet): Bande | null {
  const signe = bloc.kind === 'evolution_position';
  const cible = objet(bloc.target);
  const groupe = objet(bloc.group);
  const mediane = objet(groupe?.median);
  const national = objet(bloc.national);
  const point = objet(national?.point);
  const vc = nombre(cible?.value);
  if (!cible || vc === null) return null;
  const pairs = liste(groupe?.peers)
    .map(objet)
    .filter((p): p is Objet => p !== null && nombre(p.value) !== null);
  const vm = nombre(mediane?.value);
  const vn = nombre(point?.value);
  const valeurs = [...pairs.map((p) => p.value as number), vc, ...(vm === null ? [] : [vm]), ...(vn === null ? [] : [vn])];
  const d = valueDomain(valeurs, signe);
  if (!d) return null;
  const x = (v: number) => placeLinear(v, d, 14, 306);
  const xc = x(vc);
  const dimme = bloc.kind === 'position' && bloc.size_biased === true;
  return {
    axe: { x1: 14, x2: 306, y: 26 },
    zero: signe && d[0] < 0 && d[1] > 0 ? x(0) : null,
    pairs: pairs.map((p) => ({ x: x(p.value as number), titre: titreMarque(p.label, p.display) })),
    mediane: vm === null ? null : { x: x(vm), titre: titreMarque(mediane?.label, mediane?.display) },
    national: vn === null ? null : { x: x(vn), titre: titreMarque(national?.label, point?.display) },
    cible: {
      x: xc,
      titre: titreMarque(cible.label, cible.display),
      couleur: dimme ? couleurs.sandDark : couleurs.teal,
      etiquetteX: Math.min(280, Math.max(40, xc)),
      display: contenu(cible.display),
    },
  };
}

export interface StyleLigne {
  couleur: string;
  largeur: number;
  tirets: string | undefined;
  opacite: number;
}

export function styleLigne(role: unknown): StyleLigne {
  if (role === 'target') return { couleur: couleurs.teal, largeur: 2.2, tirets: undefined, opacite: 1 };
  if (role === 'group_median') return { couleur: couleurs.sandDark, largeur: 1.8, tirets: '5 3', opacite: 1 };
  return { couleur: couleurs.marine, largeur: 1.4, tirets: '1.5 3', opacite: 0.7 };
}

export interface LigneSerie {
  cible: boolean;
  style: StyleLigne;
  chemins: string[];
  marqueurs: Array<{ x: number; y: number; provisoire: boolean; titre: string }>;
  dernier: { y: number; display: string } | null;
}

export interface Serie {
  lignes: LigneSerie[];
  debut: string;
  fin: string;
}

const un = (n: number) => n.toFixed(1);

/** The series chart (viewBox 0 0 320 150); null with fewer than two periods or no value. */
export function seriesChart(bloc: Objet): Serie | null {
  const lignes = liste(bloc.lines)
    .map(objet)
    .filter((l): l is Objet => l !== null);
  const points = (l: Objet) =>
    liste(l.points)
      .map(objet)
      .filter((p): p is Objet => p !== null);
  const periodesDe = lignes.flatMap((l) => points(l).map((p) => texte(p.period)));
  const periodes = [...new Set(periodesDe.filter((p): p is string => p !== null))].sort();
  const valeurs = lignes.flatMap((l) => points(l).map((p) => nombre(p.value))).filter((v): v is number => v !== null);
  if (periodes.length < 2 || valeurs.length === 0) return null;
  const d = valueDomain(valeurs);
  if (!d) return null;
  const rang = new Map(periodes.map((p, i) => [p, i]));
  const x = (periode: string) => 8 + ((rang.get(periode) ?? 0) / (periodes.length - 1)) * (266 - 8);
  const y = (v: number) => placeLinear(v, d, 128, 12);

  const dessinees = lignes.map((l): LigneSerie => {
    const cible = l.role === 'target';
    const chemins: string[] = [];
    const marqueurs: LigneSerie['marqueurs'] = [];
    let courant = '';
    let dernier: LigneSerie['dernier'] = null;
    for (const p of points(l)) {
      const v = nombre(p.value);
      const periode = texte(p.period);
      if (v === null || periode === null) {
        if (courant) chemins.push(courant);
        courant = '';
        continue;
      }
      const px = x(periode);
      const py = y(v);
      courant += `${courant ? ' L' : 'M'}${un(px)},${un(py)}`;
      dernier = { y: py + 3, display: contenu(p.display) };
      if (cible) {
        const provisoire = p.provisional === true;
        marqueurs.push({
          x: px,
          y: py,
          provisoire,
          titre: `${contenu(l.label)}, ${contenu(p.label)} : ${contenu(p.display)}${provisoire ? ' (provisoire)' : ''}`,
        });
      }
    }
    if (courant) chemins.push(courant);
    return { cible, style: styleLigne(l.role), chemins, marqueurs, dernier };
  });

  const cible = lignes.find((l) => l.role === 'target');
  const pc = cible ? points(cible) : [];
  const premier = pc[0];
  const ultime = pc[pc.length - 1];
  return {
    lignes: dessinees,
    debut: (cible && texte(premier?.short)) ?? periodes[0]!,
    fin: (cible && texte(ultime?.short)) ?? periodes[periodes.length - 1]!,
  };
}

export interface Echelle {
  cible: number;
  mediane: number | null;
  national: number | null;
}

/**
 * The portrait line's scale, its track from `debut` over `longueur` (the page's viewBox 0 0 300 24
 * by default); null without numeric bounds and target.
 */
export function lineScale(scale: Objet, debut = 8, longueur = 284): Echelle | null {
  const min = nombre(scale.min);
  const max = nombre(scale.max);
  const cible = nombre(scale.target);
  if (min === null || max === null || cible === null) return null;
  const span = max - min === 0 ? 1 : max - min;
  if (!Number.isFinite(span)) return null;
  const bas = Math.min(min, max);
  const haut = Math.max(min, max);
  const x = (v: number) => debut + ((Math.min(haut, Math.max(bas, v)) - min) / span) * longueur;
  const m = nombre(scale.group_median);
  const n = nombre(scale.national);
  return { cible: x(cible), mediane: m === null ? null : x(m), national: n === null ? null : x(n) };
}

/** Widths of the comparison bars, in percent of the track; null when no value is above 0. */
export function comparisonBars(rows: unknown[]): number[] | null {
  const valeurs = rows.map((r) => nombre(objet(r)?.value));
  const plus = valeurs.reduce<number>((m, v) => (v !== null && v > m ? v : m), 0);
  if (!(plus > 0)) return null;
  return valeurs.map((v) => (v === null || v <= 0 ? 0 : (v / plus) * 100));
}
