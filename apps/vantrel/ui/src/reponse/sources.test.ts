import { describe, expect, test } from 'vitest';
import { groupSources, sourceTypeLabel } from './sources';

describe('groupSources', () => {
  test('items of one document make one group; keys fall back to the title; order of first items', () => {
    const groupes = groupSources([
      { document_id: 'd1', title: 'Code de l’action sociale', snippet: 'Article L311-3', doc_type: 'regulation', type: 'x' },
      { title: 'Guide ANESM', snippet: '', type: 'guide' },
      { document_id: 'd1', title: 'Autre titre', snippet: 'Article L311-4' },
      { document_id: 'd1', snippet: 'Article L311-5' },
      { title: 'Guide ANESM', snippet: 'Bientraitance' },
      'pas un objet',
      null,
    ]);
    expect(groupes).toEqual([
      {
        title: 'Code de l’action sociale',
        documentId: 'd1',
        count: 3,
        snippets: ['Article L311-3', 'Article L311-4', 'Article L311-5'],
        type: 'regulation',
      },
      { title: 'Guide ANESM', documentId: undefined, count: 2, snippets: ['Bientraitance'], type: 'guide' },
    ]);
  });

  test('fields of the wrong type are left out; not a list gives no group', () => {
    expect(groupSources([{ document_id: 7, title: 'T', snippet: ['x'], doc_type: 1 }])).toEqual([
      { title: 'T', documentId: undefined, count: 1, snippets: [], type: undefined },
    ]);
    expect(groupSources('x' as unknown as unknown[])).toEqual([]);
  });
});

describe('sourceTypeLabel', () => {
  test.each<[unknown, string | undefined]>([
    ['regulation', 'Réglementation'],
    ['reglementation', 'Réglementation'],
    ['Jurisprudence', 'Jurisprudence'],
    ['GUIDE', 'Guide'],
    ['rapport', 'Rapport'],
    ['report', 'Rapport'],
    ['circulaire', 'Circulaire'],
    ['instruction', 'Instruction'],
    ['faq', 'FAQ'],
    ['communique', 'Communiqué'],
    ['cahier_charges', 'Cahier des charges'],
    ['international_references', 'Référence internationale'],
    ['Note interne', 'Note interne'],
    ['constructor', 'constructor'],
    ['', undefined],
    [undefined, undefined],
    [3, undefined],
  ])('%s → %s', (type, libelle) => {
    expect(sourceTypeLabel(type)).toBe(libelle);
  });
});
