import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('../natif/pont', () => ({ invoke: vi.fn() }));

const { errorText, resolveLink } = await import('./liens');

describe('errorText', () => {
  test.each([
    ['lecture du document : fichier introuvable', 'lecture du document : fichier introuvable'],
    [new Error('réseau : délai dépassé'), 'réseau : délai dépassé'],
    [42, '42'],
    [null, 'null'],
    [undefined, 'undefined'],
  ])('%o → %s', (erreur, texte) => {
    expect(errorText(erreur)).toBe(texte);
  });
});

describe('resolveLink after a failed sign-in', () => {
  let evenements: string[];
  beforeEach(() => {
    evenements = [];
    const cible = new EventTarget();
    cible.addEventListener('vantrel:compte', () => evenements.push('vantrel:compte'));
    vi.stubGlobal('window', cible);
  });
  afterEach(() => vi.unstubAllGlobals());

  test.each([
    ['Connexion annulée.', null],
    ['La connexion au compte VANTREL n\'est pas configurée.', 'La connexion au compte VANTREL n\'est pas configurée.'],
    [{ code: 7 }, 'La connexion a été interrompue. Réessayez.'],
    [new Error('x'), 'La connexion a été interrompue. Réessayez.'],
  ])('rejection %o shows %o and no page', async (rejet, montre) => {
    const erreur = vi.fn();
    const montrer = vi.fn();
    const appeler = vi.fn().mockRejectedValue(rejet);
    await resolveLink('/api/auth/sign-in?invitation=abc', { erreur, montrer }, appeler);
    expect(appeler).toHaveBeenCalledWith('compte_connexion', { ecran: 'sign_in' });
    expect(erreur.mock.calls).toEqual(montre === null ? [] : [[montre]]);
    expect(montrer).not.toHaveBeenCalled();
    expect(evenements).toEqual([]);
  });

  test('a sign-in that succeeds fires the account event before the page is shown', async () => {
    const ordre: string[] = [];
    window.addEventListener('vantrel:compte', () => ordre.push('evenement'));
    await resolveLink(
      '/connexion?type=public',
      { erreur: vi.fn(), montrer: (page) => ordre.push(page) },
      vi.fn().mockResolvedValue({ sub: 'u' }),
    );
    expect(ordre).toEqual(['evenement', 'onboarding']);
  });
});
