// Protection results shaped as the engine answers them, built from a text and the values it holds.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import coquille from './coquille.mjs';

/**
 * The engine's `Resultat` for `texte` where each [value, label] of `valeurs` is replaced, at every
 * occurrence, by its placeholder; offsets in UTF-16 code units, as the engine counts them.
 */
export function resultatDe(texte, valeurs, duree_ms = 1234) {
  const numeros = new Map();
  const pseudo = (valeur, label) => {
    if (!numeros.has(valeur)) {
      const n = [...numeros.values()].filter((p) => p.startsWith(`<${label}_`)).length + 1;
      numeros.set(valeur, `<${label}_${n}>`);
    }
    return numeros.get(valeur);
  };
  const trouvees = [];
  for (const [valeur, label] of valeurs) {
    for (let i = texte.indexOf(valeur); i >= 0; i = texte.indexOf(valeur, i + valeur.length)) {
      trouvees.push({ texte: valeur, label, debut: i, fin: i + valeur.length });
    }
  }
  trouvees.sort((a, b) => a.debut - b.debut);
  const entites = [];
  const segments = [];
  let protege = '';
  let curseur = 0;
  for (const e of trouvees) {
    if (e.debut < curseur) continue;
    const p = pseudo(e.texte, e.label);
    protege += texte.slice(curseur, e.debut);
    segments.push({ debut: protege.length, fin: protege.length + p.length, pseudo: p });
    protege += p;
    curseur = e.fin;
    const car = (n) => [...texte.slice(0, n)].length;
    entites.push({
      texte: e.texte,
      label: e.label,
      pseudo: p,
      statut: 'replaced',
      raison: null,
      source: 'ner',
      debut: e.debut,
      fin: e.fin,
      debut_car: car(e.debut),
      fin_car: car(e.fin),
    });
  }
  protege += texte.slice(curseur);
  return {
    texte_original: texte,
    texte_protege: protege,
    entites,
    segments,
    correspondances: [...numeros.entries()],
    compteurs: [...new Set(entites.map((e) => e.label))].map((l) => [l, [...numeros.values()].filter((p) => p.startsWith(`<${l}_`)).length]),
    masquage: { remplacees: entites.length, couvertes: 0, preservees: 0, rejetees: 0, valeurs_residuelles: 0 },
    relecture_requise: false,
    duree_ms,
  };
}

export const exempleFrancais = readFileSync(fileURLToPath(new URL('../../../exemples/compte-rendu.txt', import.meta.url)), 'utf8');

export const valeursExemple = [
  ['Claire Fontaine', 'PER'],
  ['Julien Marchand', 'PER'],
  ['Marchand', 'PER'],
  ['Sophie Lemaire', 'PER'],
  ['CCAS de Villeurbanne', 'ORG'],
  ['14 rue des Acacias', 'LOC'],
  ['69100 Villeurbanne', 'LOC'],
  ['12 mars 2026', 'DATE'],
  ['26 mars 2026', 'DATE'],
  ['06 12 34 56 78', 'TEL'],
  ['julien.marchand@example.org', 'EMAIL'],
];

export const resultatExemple = resultatDe(exempleFrancais, valeursExemple);

/** The shell's scenario where the engine protects the French sample. */
export default {
  commandes: {
    ...coquille.commandes,
    pseudonymiser_texte: (args) => ({ ok: resultatDe(args.texte, valeursExemple) }),
    pseudonymiser_fichier: (args) => ({
      ok: { document: { nom: args.chemin.split('/').pop(), format: 'txt', taille: 612, pages: null }, resultat: resultatExemple },
    }),
    exporter: { ok: null },
    _dialogue_enregistrer: { ok: null },
  },
};

/**
 * A large protected result built in one pass: `n` person names (500 distinct values) in a text of
 * about `octets` UTF-8 bytes, an emoji before every name so that UTF-16 and code-point offsets part.
 */
export function grandResultat(octets, n) {
  const valeurs = Array.from({ length: 500 }, (_, k) => `Camille Nom${k}`);
  const pseudo = (k) => `<PER_${k + 1}>`;
  const bourre = 'a'.repeat(Math.max(0, Math.round(octets / n) - 33));
  const morceauxOrigine = [];
  const morceauxProtege = [];
  const entites = [];
  const segments = [];
  let longueur = 0;
  let longueurProtegee = 0;
  let points = 0;
  for (let i = 0; i < n; i++) {
    const k = i % valeurs.length;
    const avant = `RDV ${i} 🙂 avec `;
    const apres = ` ${bourre}.\n`;
    const valeur = valeurs[k];
    const p = pseudo(k);
    const debut = longueur + avant.length;
    const debutCar = points + avant.length - 1;  // the emoji is two units, one code point
    entites.push({ texte: valeur, label: 'PER', pseudo: p, statut: 'replaced', raison: null, source: 'ner', debut, fin: debut + valeur.length, debut_car: debutCar, fin_car: debutCar + valeur.length });
    segments.push({ debut: longueurProtegee + avant.length, fin: longueurProtegee + avant.length + p.length, pseudo: p });
    morceauxOrigine.push(avant, valeur, apres);
    morceauxProtege.push(avant, p, apres);
    longueur += avant.length + valeur.length + apres.length;
    longueurProtegee += avant.length + p.length + apres.length;
    points += avant.length - 1 + valeur.length + apres.length;
  }
  const distincts = Math.min(n, valeurs.length);
  return {
    texte_original: morceauxOrigine.join(''),
    texte_protege: morceauxProtege.join(''),
    entites,
    segments,
    correspondances: valeurs.slice(0, distincts).map((v, k) => [v, pseudo(k)]),
    compteurs: [['PER', distincts]],
    masquage: { remplacees: n, couvertes: 0, preservees: 0, rejetees: 0, valeurs_residuelles: 0 },
    relecture_requise: false,
    duree_ms: 4321,
  };
}
