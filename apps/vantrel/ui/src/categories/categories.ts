/** Display categories: the colour and name under which every protected value is shown. */

export type CategoryKey = 'personnes' | 'dates' | 'lieux' | 'organisations' | 'contacts' | 'autres';

export interface Category {
  key: CategoryKey;
  label: string;
  /** Fills the dot, colours the underline. */
  color: string;
  chipBackground: string;
  chipText: string;
}

const categorie = (key: CategoryKey, label: string, color: string, opacite: number, chipText: string): Category => ({
  key,
  label,
  color,
  chipBackground: `${color}${Math.round(opacite * 255)
    .toString(16)
    .padStart(2, '0')
    .toUpperCase()}`,
  chipText,
});

/** In display order. */
export const categories: readonly Category[] = [
  categorie('personnes', 'Personnes', '#E07A7A', 0.15, '#8A3B3B'),
  categorie('dates', 'Dates', '#4FA36B', 0.15, '#2F6B45'),
  categorie('lieux', 'Lieux', '#E3B23C', 0.2, '#7A5A12'),
  categorie('organisations', 'Organisations / services', '#4F7BD0', 0.15, '#2F4F86'),
  categorie('contacts', 'Contacts', '#9B7FD4', 0.15, '#5E4690'),
  categorie('autres', 'Autres identifiants', '#9AA1A6', 0.15, '#555C61'),
];

export const categoryByKey = Object.fromEntries(categories.map((c) => [c.key, c])) as Record<CategoryKey, Category>;

const commencePar = (texte: string, mots: readonly string[]) => mots.some((m) => texte.startsWith(m));
const contient = (texte: string, mots: readonly string[]) => mots.some((m) => texte.includes(m));

/** The display category of an entity label (any case, any subtype). */
export function categoryOf(label: string): CategoryKey {
  const l = label.toUpperCase();
  if (commencePar(l, ['PER', 'PERS', 'NOM', 'PRENOM', 'NAME'])) return 'personnes';
  if (contient(l, ['DATE', 'NAISS'])) return 'dates';
  if (contient(l, ['MAIL', 'PHONE', 'TEL', 'MOBILE', 'FAX', 'URL'])) return 'contacts';
  if (commencePar(l, ['LOC', 'ADDR', 'ADRESS', 'LIEU', 'GPE', 'VILLE', 'CITY', 'CP', 'ZIP'])) return 'lieux';
  if (commencePar(l, ['ORG', 'ETAB', 'ESSMS', 'ESTAB', 'SERV'])) return 'organisations';
  return 'autres';
}

const nomsFrancais: ReadonlyArray<readonly [readonly string[], string]> = [
  [['PER', 'PERS', 'NOM', 'PRENOM', 'NAME'], 'personne'],
  [['ETAB', 'ESSMS', 'ORG', 'ESTAB'], 'établissement'],
  [['LOC', 'LIEU', 'GPE', 'ADRESS', 'ADDR', 'VILLE', 'CITY'], 'lieu'],
  [['DATE', 'JOUR', 'NAISS'], 'date'],
  [['MAIL', 'EMAIL', 'COURRIEL'], 'courriel'],
  [['TEL', 'PHONE', 'MOBILE'], 'téléphone'],
  [['NIR', 'SECU', 'SOCIAL'], 'n° de sécurité sociale'],
  [['IBAN', 'BANK', 'BANC'], 'coordonnée bancaire'],
  [['NUM', 'ID', 'MATRIC', 'REF'], 'identifiant'],
];

/** The French name of an entity label, found by the words it contains. */
export function frenchLabel(label: string): string {
  const l = label.toUpperCase();
  return nomsFrancais.find(([mots]) => contient(l, mots))?.[1] ?? 'donnée identifiante';
}

/** The label inside a placeholder: "<ETAB_EHPAD_12>" gives "ETAB_EHPAD". */
export function placeholderLabel(placeholder: string): string {
  return placeholder.replace(/^</, '').replace(/_\d*>?$/, '');
}
