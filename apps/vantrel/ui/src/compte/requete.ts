import { invoke } from '../natif/pont';
import { signalerCompte } from '../navigation/liens';

/** An account-interface reply as a page reads it: a status and a JSON body. */
export interface ReponseRequete {
  status: number;
  ok: boolean;
  headers: { get: (nom: string) => string | null };
  json: () => Promise<unknown>;
  text: () => Promise<string>;
}

export interface OptionsRequete {
  method?: string;
  body?: string | FormData | null;
  headers?: unknown;
  cache?: unknown;
}

function reponse(status: number, corps: unknown): ReponseRequete {
  const texte = JSON.stringify(corps ?? null);
  return {
    status,
    ok: status >= 200 && status <= 299,
    headers: { get: (nom) => (nom.toLowerCase() === 'content-type' ? 'application/json' : null) },
    json: async () => JSON.parse(texte) as unknown,
    text: async () => texte,
  };
}

interface ReponseCompte {
  statut: number;
  corps?: unknown;
}

const depuisNatif = (r: ReponseCompte) => reponse(Number(r?.statut), r?.corps ?? null);

/** The account state as the native side keeps it. */
export interface EtatCompte {
  configure: boolean;
  connecte: boolean;
  profil: Record<string, unknown> | null;
}

const segmentOrganisation = /^\/orgs\/([A-Za-z0-9_-]+)\/documents$/;

/**
 * Looks like a fetch of the account interface, but each path is served by a native command, which
 * holds the session and checks the route. Never touches the network itself.
 */
export async function accountFetch(chemin: string, options: OptionsRequete = {}): Promise<ReponseRequete> {
  const methode = (options.method ?? 'GET').toUpperCase();
  const route = chemin.startsWith('/api') ? chemin.slice(4) : chemin;
  try {
    let corps: unknown = undefined;
    if (typeof options.body === 'string') {
      try {
        corps = JSON.parse(options.body);
      } catch {
        corps = undefined;
      }
    }
    if (route === '/me') {
      const etat = await invoke<EtatCompte>('compte_etat');
      if (!etat?.connecte || !etat.profil) return reponse(401, { authenticated: false });
      return reponse(200, { authenticated: true, ...etat.profil });
    }
    if (route === '/auth/sign-out') {
      await invoke('compte_deconnexion');
      signalerCompte();
      return reponse(200, { url: null });
    }
    if (route === '/me/account' && methode === 'DELETE') {
      const r = await invoke<ReponseCompte>('compte_api', { methode: 'DELETE', chemin: '/me/account', corps: null });
      if (depuisNatif(r).ok) {
        signalerCompte();
        return reponse(200, { deleted: true, url: null });
      }
      return depuisNatif(r);
    }
    const organisation = segmentOrganisation.exec(route)?.[1];
    if (organisation !== undefined && options.body instanceof FormData) {
      const fichier = options.body.get('file');
      if (!(fichier instanceof File)) return reponse(400, { error: 'file_required' });
      const octets = Array.from(new Uint8Array(await fichier.arrayBuffer()));
      return depuisNatif(
        await invoke<ReponseCompte>('compte_document', {
          organisation,
          nom: fichier.name,
          mime: fichier.type || 'application/octet-stream',
          octets,
        }),
      );
    }
    return depuisNatif(
      await invoke<ReponseCompte>('compte_api', { methode, chemin: route, corps: corps === undefined ? null : corps }),
    );
  } catch (e) {
    return reponse(502, { error: typeof e === 'string' ? e : 'unavailable' });
  }
}
