import { expect, test } from 'vitest';
import { ecartsDeForme } from './formes.mjs';
import { lireEnveloppe } from './serveur.mjs';
import { verifierFixtures } from './verifier-fixtures.mjs';
import { fileURLToPath } from 'node:url';

test.each([
  [{ ok: { a: 1, b: 'x' } }, { ok: { b: 'y', a: 2 } }, []],
  [{ ok: { a: 1 } }, { ok: { a: 1, c: true } }, ['$.ok.c: absent de la fixture, présent dans la réponse réelle']],
  [{ ok: { a: 1, c: true } }, { ok: { a: 1 } }, ['$.ok.c: présent dans la fixture, absent de la réponse réelle']],
  [{ ok: { a: 1 } }, { ok: { a: '1' } }, ['$.ok.a: number dans la fixture, string en réel']],
  [{ ok: [{ id: 1 }] }, { ok: [{ id: 2, titre: 't' }] }, ['$.ok[0].titre: absent de la fixture, présent dans la réponse réelle']],
  [{ ok: [] }, { ok: [{ id: 2 }] }, []],
  [{ ok: { profil: null } }, { ok: { profil: { sub: 'x' } } }, []],
  [{ ok: { a: 1 } }, { erreur: 'non' }, ['$.erreur: absent de la fixture, présent dans la réponse réelle', '$.ok: présent dans la fixture, absent de la réponse réelle'].sort()],
])('ecartsDeForme %#', (fixture, reel, attendus) => {
  expect(ecartsDeForme(fixture, reel).sort()).toEqual(attendus);
});

test.each([
  ['{"id":1,"arguments":{"texte":"a"}}', { id: 1, arguments: { texte: 'a' } }],
  ['{"id":7}', { id: 7, arguments: null }],
  ['{"id":2,"arguments":[1]}', { id: 2, arguments: [1] }],
  ['{"id":0}', null],
  ['{"id":"1"}', null],
  ['{"id":1.5}', null],
  ['[1]', null],
  ['null', null],
  ['pas du json', null],
])('lireEnveloppe(%s)', (texte, attendu) => {
  expect(lireEnveloppe(texte)).toEqual(attendu);
});

test('fixtures agree with a driver that keeps their keys', async () => {
  const pilote = fileURLToPath(new URL('../tests-navigateur/pilote-factice.mjs', import.meta.url));
  expect(await verifierFixtures(process.execPath, { args: [pilote], attenteMoteur: 0 })).toEqual([]);
});

test('a driver whose answers drift is reported', async () => {
  // Node reading a script from its standard input never answers: every fixture is reported.
  const ecarts = await verifierFixtures(process.execPath, { delai: 300 });
  expect(ecarts).toContain('etat_moteur.json.ok: présent dans la fixture, absent de la réponse réelle');
});
