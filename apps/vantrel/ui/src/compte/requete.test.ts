import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../natif/pont', () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

const { accountFetch } = await import('./requete');

let evenements: number;
beforeEach(() => {
  evenements = 0;
  invoke.mockReset();
  const cible = new EventTarget();
  cible.addEventListener('vantrel:compte', () => evenements++);
  vi.stubGlobal('window', cible);
});
afterEach(() => vi.unstubAllGlobals());

const lire = async (r: Awaited<ReturnType<typeof accountFetch>>) => [r.status, r.ok, await r.json()];

describe('accountFetch', () => {
  test.each([
    [{ configure: true, connecte: true, profil: { sub: 's', name: 'Claire' } }, [200, true, { authenticated: true, sub: 's', name: 'Claire' }]],
    [{ configure: true, connecte: true, profil: null }, [401, false, { authenticated: false }]],
    [{ configure: true, connecte: false, profil: null }, [401, false, { authenticated: false }]],
  ])('/api/me from %o', async (etat, attendu) => {
    invoke.mockResolvedValue(etat);
    expect(await lire(await accountFetch('/api/me'))).toEqual(attendu);
    expect(invoke).toHaveBeenCalledWith('compte_etat');
  });

  test('sign-out: the command, then the account event', async () => {
    invoke.mockResolvedValue(null);
    const r = await accountFetch('/api/auth/sign-out', { method: 'post' });
    expect(await lire(r)).toEqual([200, true, { url: null }]);
    expect(invoke).toHaveBeenCalledWith('compte_deconnexion');
    expect(evenements).toBe(1);
  });

  test.each([
    ['base : verrouillée', { error: 'base : verrouillée' }],
    [{ code: 1 }, { error: 'unavailable' }],
  ])('a failed command (%o) answers 502', async (rejet, corps) => {
    invoke.mockRejectedValue(rejet);
    expect(await lire(await accountFetch('/auth/sign-out'))).toEqual([502, false, corps]);
    expect(evenements).toBe(0);
  });

  test('deleting the account: event only when the account interface agreed', async () => {
    invoke.mockResolvedValueOnce({ statut: 204, corps: null });
    expect(await lire(await accountFetch('/api/me/account', { method: 'DELETE' }))).toEqual([
      200,
      true,
      { deleted: true, url: null },
    ]);
    expect(invoke).toHaveBeenLastCalledWith('compte_api', { methode: 'DELETE', chemin: '/me/account', corps: null });
    expect(evenements).toBe(1);
    invoke.mockResolvedValueOnce({ statut: 409, corps: { error: 'last_admin' } });
    expect(await lire(await accountFetch('/api/me/account', { method: 'delete' }))).toEqual([409, false, { error: 'last_admin' }]);
    expect(evenements).toBe(1);
  });

  test('other routes go to the account interface with their method and JSON body', async () => {
    invoke.mockResolvedValue({ statut: 200, corps: { ok: true } });
    await accountFetch('/api/me/email-preferences', { method: 'put', body: '{"vantrel_updates":true}' });
    expect(invoke).toHaveBeenLastCalledWith('compte_api', {
      methode: 'PUT',
      chemin: '/me/email-preferences',
      corps: { vantrel_updates: true },
    });
    await accountFetch('/orgs/abc', { body: 'pas du JSON' });
    expect(invoke).toHaveBeenLastCalledWith('compte_api', { methode: 'GET', chemin: '/orgs/abc', corps: null });
    invoke.mockResolvedValue({ statut: 404 });
    expect(await lire(await accountFetch('/api/orgs/x'))).toEqual([404, false, null]);
  });

  test('an organisation document goes up as bytes; a form without a file is refused here', async () => {
    invoke.mockResolvedValue({ statut: 201, corps: { id: 'd1' } });
    const form = new FormData();
    form.set('file', new File([new Uint8Array([0, 255, 7])], 'statuts.pdf', { type: 'application/pdf' }));
    expect(await lire(await accountFetch('/api/orgs/org_1-A/documents', { method: 'POST', body: form }))).toEqual([
      201,
      true,
      { id: 'd1' },
    ]);
    expect(invoke).toHaveBeenLastCalledWith('compte_document', {
      organisation: 'org_1-A',
      nom: 'statuts.pdf',
      mime: 'application/pdf',
      octets: [0, 255, 7],
    });
    const sansType = new FormData();
    sansType.set('file', new File(['x'], 'note'));
    await accountFetch('/orgs/o/documents', { method: 'POST', body: sansType });
    expect(invoke).toHaveBeenLastCalledWith('compte_document', expect.objectContaining({ mime: 'application/octet-stream' }));
    invoke.mockClear();
    const vide = new FormData();
    vide.set('file', 'texte');
    expect(await lire(await accountFetch('/orgs/o/documents', { method: 'POST', body: vide }))).toEqual([
      400,
      false,
      { error: 'file_required' },
    ]);
    expect(invoke).not.toHaveBeenCalled();
  });
});
