import { expect, test } from 'vitest';
import { textes } from './textes';

test.each([
  [0, '0 entité identifiante protégée qui sera remplacée par du texte neutre.'],
  [1, '1 entité identifiante protégée qui sera remplacée par du texte neutre.'],
  [2, '2 entités identifiantes protégées qui seront remplacées par du texte neutre.'],
  [3, '3 entités identifiantes protégées qui seront remplacées par du texte neutre.'],
])('entitiesNote(%i)', (n, texte) => {
  expect(textes.protection.entitiesNote(n)).toBe(texte);
});

test('feedback reasons keep their order', () => {
  expect(Object.keys(textes.feedback.reasons)).toEqual(['inaccurate', 'missingSource', 'outdated', 'disagree', 'other']);
});
