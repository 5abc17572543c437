import { describe, expect, test } from 'vitest';
import { categories, categoryByKey, categoryOf, frenchLabel, placeholderLabel } from './categories';

describe('categoryOf and frenchLabel', () => {
  // The engine's labels, then labels that only the word rules decide.
  test.each([
    ['PER', 'personnes', 'personne'],
    ['ORG', 'organisations', 'établissement'],
    ['ORG_ASSOCIATION', 'organisations', 'établissement'],
    ['ETAB', 'organisations', 'établissement'],
    ['ETAB_EHPAD', 'organisations', 'établissement'],
    ['LOC', 'lieux', 'lieu'],
    ['LOC_CITY', 'lieux', 'lieu'],
    ['LOC_DEPARTEMENT', 'lieux', 'lieu'],
    ['ADDR', 'lieux', 'lieu'],
    ['ADDR_STREET', 'lieux', 'lieu'],
    ['ADDR_FULL', 'lieux', 'lieu'],
    ['ADDR_APPT', 'lieux', 'lieu'],
    ['DATE', 'dates', 'date'],
    ['PHONE', 'contacts', 'téléphone'],
    ['EMAIL', 'contacts', 'courriel'],
    ['NIR', 'autres', 'n° de sécurité sociale'],
    ['CAF_NUM', 'autres', 'identifiant'],
    ['ID_DOSSIER', 'autres', 'identifiant'],
    ['TIME', 'autres', 'donnée identifiante'],
    ['AGE', 'autres', 'donnée identifiante'],
    ['PATHOLOGY', 'autres', 'donnée identifiante'],
    ['xyz', 'autres', 'donnée identifiante'],
    ['per', 'personnes', 'personne'],
    ['PRENOM', 'personnes', 'personne'],
    ['DATE_NAISSANCE', 'dates', 'date'],
    ['MOBILE', 'contacts', 'téléphone'],
    ['CP', 'lieux', 'donnée identifiante'],
    ['SERVICE', 'organisations', 'donnée identifiante'],
    ['IBAN', 'autres', 'coordonnée bancaire'],
    ['SECU', 'autres', 'n° de sécurité sociale'],
  ])('%s → %s, %s', (label, categorie, nom) => {
    expect(categoryOf(label)).toBe(categorie);
    expect(frenchLabel(label)).toBe(nom);
  });

  test('a label with no listed word shows with the colours of "autres"', () => {
    const c = categoryByKey[categoryOf('QUOTIENT')];
    expect([c.key, c.color, c.chipBackground, c.chipText, frenchLabel('QUOTIENT')]).toEqual([
      'autres',
      '#9AA1A6',
      '#9AA1A626',
      '#555C61',
      'donnée identifiante',
    ]);
  });
});

test('categories in display order, with their chip backgrounds', () => {
  expect(categories.map((c) => [c.key, c.label, c.chipBackground])).toEqual([
    ['personnes', 'Personnes', '#E07A7A26'],
    ['dates', 'Dates', '#4FA36B26'],
    ['lieux', 'Lieux', '#E3B23C33'],
    ['organisations', 'Organisations / services', '#4F7BD026'],
    ['contacts', 'Contacts', '#9B7FD426'],
    ['autres', 'Autres identifiants', '#9AA1A626'],
  ]);
});

test.each([
  ['<ETAB_EHPAD_12>', 'ETAB_EHPAD'],
  ['<PER_1>', 'PER'],
  ['<ADDR_FULL_4294967295>', 'ADDR_FULL'],
  ['<LOC_CITY_', 'LOC_CITY'],
  ['PER_3>', 'PER'],
])('placeholderLabel(%s) = %s', (p, label) => {
  expect(placeholderLabel(p)).toBe(label);
});
