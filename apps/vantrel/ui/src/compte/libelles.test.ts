import { describe, expect, test } from 'vitest';
import {
  adressesEnNombre,
  corpsCreation,
  issueAcceptation,
  jetonInvitation,
  libelleRole,
  libelleStatut,
  libelleType,
  refusCreation,
  type FormulaireCreation,
} from './libelles';

describe('label tables', () => {
  test.each([
    [libelleType, 'associatif', 'Organisme gestionnaire'],
    [libelleType, 'public', 'Organisme public'],
    [libelleType, undefined, 'Autre'],
    [libelleType, 'entreprise', 'Autre'],
    [libelleType, 'toString', 'Autre'],
    [libelleStatut, 'a_examiner', 'À examiner'],
    [libelleStatut, 'acces_provisoire', 'Accès provisoire'],
    [libelleStatut, 'archive', 'archive'],
    [libelleRole, 'admin', 'Administrateur'],
    [libelleRole, 'member', 'Membre'],
    [libelleRole, 'owner', 'owner'],
    [libelleRole, 'constructor', 'constructor'],
  ])('%o(%o) → %o', (f, cle, libelle) => {
    expect(f(cle)).toBe(libelle);
  });
});

describe('bulk addresses', () => {
  test.each([
    ['a@b.fr, A@B.FR', ['a@b.fr']],
    ['a@b.fr;c@d.fr\nE@f.org  g@h.io\t\ti@j.fr', ['a@b.fr', 'c@d.fr', 'e@f.org', 'g@h.io', 'i@j.fr']],
    ['sanspoint@domaine, motseul, x@@y.fr, a@b@c.fr, @b.fr, a@.fr', []],
    ['z@z.fr,,;  ,a@a.fr,z@z.fr', ['z@z.fr', 'a@a.fr']],
    ['', []],
  ])('%j', (texte, attendu) => {
    expect(adressesEnNombre(texte)).toEqual(attendu);
  });
});

describe('invitation-link tokens', () => {
  const h16 = '0123456789abcdef';
  test.each([
    [`https://www.vantrel.fr/accepter-invitation?token=${h16.toUpperCase()}`, h16.toUpperCase()],
    [`  ${h16}  `, h16],
    [`https://x/accepter-invitation?a=1&token=${h16}&b=2#fin`, h16],
    [h16.slice(1), null],
    ['a'.repeat(128), 'a'.repeat(128)],
    ['a'.repeat(129), null],
    [`https://x/?token=${h16}zz`, null],
    [`https://x/?token=${'a'.repeat(15)}`, null],
    ['../../etc/passwd', null],
    ['', null],
  ])('%j → %j', (champ, jeton) => {
    expect(jetonInvitation(champ)).toBe(jeton);
  });
});

describe('invitation acceptance answers', () => {
  test.each([
    [200, 'accepted'],
    [401, null],
    [403, 'email_mismatch'],
    [409, 'already_used'],
    [410, 'expired'],
    [500, 'not_found'],
    [404, 'not_found'],
  ])('%i → %j', (status, etat) => {
    expect(issueAcceptation(status)).toBe(etat);
  });
});

describe('organisation creation', () => {
  const base: FormulaireCreation = {
    type: 'associatif',
    nom: 'Les Tilleuls',
    siret: '',
    secteurs: [],
    essms: '',
    prenom: 'Claire',
    nomContact: 'Martin',
    fonction: 'Directrice',
    email: '',
    declaration: true,
    conditions: true,
    fichier: false,
    engagement: true,
  };

  test.each([
    [{ declaration: false, conditions: false, engagement: false }, "Vous devez accepter la déclaration sur l'honneur."],
    [{ conditions: false, engagement: false }, "Vous devez accepter les conditions générales d'utilisation."],
    [{ engagement: false }, "Ajoutez l'arrêté d'autorisation, ou engagez-vous à le fournir sous 15 jours."],
    [{ engagement: false, fichier: true }, null],
    [{ engagement: false, type: 'public' }, null],
  ] as const)('%j → %j', (champs, refus) => {
    expect(refusCreation({ ...base, ...champs })).toBe(refus);
  });

  test('the body: exact keys in order, empty members left out', () => {
    expect(JSON.stringify(corpsCreation(base))).toBe(
      '{"name":"Les Tilleuls","type":"associatif","honorDeclarationVersion":"v1-2026-08",' +
        '"contact":{"firstName":"Claire","lastName":"Martin","role":"Directrice"},"acceptCgu":true,"cguVersion":"1.0-2026-09-15"}',
    );
    const plein = { ...base, siret: '12345678901234', secteurs: ['Asile', 'Handicap'], essms: '3', email: 'c@a.fr' };
    expect(JSON.stringify(corpsCreation(plein))).toBe(
      '{"name":"Les Tilleuls","siret":"12345678901234","type":"associatif","honorDeclarationVersion":"v1-2026-08",' +
        '"sectors":["Asile","Handicap"],"essmsCount":"3",' +
        '"contact":{"firstName":"Claire","lastName":"Martin","role":"Directrice","email":"c@a.fr"},' +
        '"acceptCgu":true,"cguVersion":"1.0-2026-09-15"}',
    );
    expect(corpsCreation({ ...plein, type: 'public' })).not.toHaveProperty('essmsCount');
  });
});
