import { describe, expect, test } from 'vitest';
import { ligneDocument, lignesResume, nomExport, spansOriginaux, spansProteges, type ResultatProtection } from './resultat';

const doc = (nom: string, format: string, pages: number | null, taille = 2048) => ({ nom, format, taille, pages });
const espace = '\u202f';

const base: ResultatProtection = {
  texte_original: '',
  texte_protege: '',
  entites: [],
  segments: [],
  correspondances: [],
  masquage: { remplacees: 0, couvertes: 0, rejetees: 0, valeurs_residuelles: 0 },
  relecture_requise: false,
  duree_ms: 0,
};

describe('document line', () => {
  test.each([
    ['1,234 units, French grouping', null, 'a'.repeat(1234), `1${espace}234 caractères`],
    ['an emoji counts two', null, '😀', '2 caractères'],
    ['Word, no pages', doc('a.docx', 'docx', null), '', 'Word · 2 Ko'],
    ['PDF, 0 pages left out', doc('a.pdf', 'pdf', 0), '', 'PDF · 2 Ko'],
    ['PDF, one page', doc('a.pdf', 'pdf', 1), '', 'PDF · 1 page · 2 Ko'],
    ['PDF, three pages', doc('a.pdf', 'pdf', 3, 1_572_864), '', 'PDF · 3 pages · 1,5 Mo'],
    ['text in capitals, bytes', doc('a.txt', 'txt', null, 900), '', 'TXT · 900 o'],
  ])('%s', (_nom, document, texte, attendu) => {
    expect(ligneDocument(document, texte)).toBe(attendu);
  });
});

describe('default export name', () => {
  test.each([
    [doc('Compte rendu.final.docx', 'docx', null), 'docx', 'Compte rendu.final_protege.docx'],
    [doc('Compte rendu.final.docx', 'docx', null), 'txt', 'Compte rendu.final_protege.txt'],
    [doc('NOTES', 'txt', null), 'txt', 'NOTES_protege.txt'],
    [null, 'txt', 'texte_protege.txt'],
    [null, 'docx', 'texte_protege.docx'],
  ] as const)('%o as %s', (document, format, attendu) => {
    expect(nomExport(document, format)).toBe(attendu);
  });
});

describe('summary', () => {
  const paire = (n: number) => Array.from({ length: n }, (_, i) => [`v${i}`, `<PER_${i}>`] as [string, string]);
  const entites = (n: number) => Array.from({ length: n }, () => ({ texte: 'x', label: 'PER', pseudo: '<PER_1>', debut: 0, fin: 1 }));
  test.each([
    [0, 0, 1234, '0 valeur protégée', '0 occurrence détectée · analyse en 1,23 s sur cet ordinateur'],
    [1, 1, 1000, '1 valeur protégée', '1 occurrence détectée · analyse en 1 s sur cet ordinateur'],
    [2, 1234, 12, '2 valeurs protégées', `1${espace}234 occurrences détectées · analyse en 0,01 s sur cet ordinateur`],
  ])('%i values, %i occurrences, %i ms', (v, o, ms, l1, l2) => {
    expect(lignesResume({ ...base, correspondances: paire(v), entites: entites(o), duree_ms: ms })).toEqual([l1, l2]);
  });
});

describe('spans', () => {
  test('a segment placeholder missing from the correspondences is marked without hint', () => {
    const r = {
      ...base,
      segments: [
        { debut: 0, fin: 7, pseudo: '<PER_1>' },
        { debut: 8, fin: 15, pseudo: '<LOC_2>' },
      ],
      correspondances: [['Durand', '<PER_1>']] as Array<[string, string]>,
    };
    expect(spansProteges(r)).toEqual([
      { start: 0, end: 7, label: 'PER', hint: 'à la place de « Durand »' },
      { start: 8, end: 15, label: 'LOC' },
    ]);
  });

  test('the text before protection marks replaced entities by their placeholder label', () => {
    const r = {
      ...base,
      entites: [
        { texte: 'Durand', label: 'PERSONNE', pseudo: '<PER_1>', debut: 4, fin: 10 },
        { texte: 'lundi', label: 'DATE', pseudo: null, debut: 12, fin: 17 },
      ],
    };
    expect(spansOriginaux(r)).toEqual([{ start: 4, end: 10, label: 'PER', hint: 'remplacé par « <PER_1> »' }]);
  });
});
