import { expect, test } from 'vitest';
import { Canal, texteErreur } from './pont';

test.each([
  ['texte', 'texte'],
  [new Error('message'), 'message'],
  [{ code: 7 }, '{"code":7}'],
  [42, '42'],
  [null, 'null'],
  [undefined, 'undefined'],
])('texteErreur(%o) = %s', (valeur, texte) => {
  expect(texteErreur(valeur)).toBe(texte);
});

test('a channel travels as its handle, ids from one increasing counter', () => {
  const a = new Canal();
  const b = new Canal();
  expect(JSON.parse(JSON.stringify({ canal: a }))).toEqual({ canal: { __canal: a.id } });
  expect(b.id).toBeGreaterThan(a.id);
});
