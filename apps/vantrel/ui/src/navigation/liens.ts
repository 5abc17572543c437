import { invoke } from '../natif/pont';
import { pagesInternes, siteEditeur } from './routes';

/** Query parameters of an account page. */
export type Requete = Record<string, string>;

/** Text shown for a failed command: a text as it is, an error's message, anything else as text. */
export function errorText(erreur: unknown): string {
  if (typeof erreur === 'string') return erreur;
  if (erreur instanceof Error) return erreur.message;
  return String(erreur);
}

export const evenementCompte = 'vantrel:compte';

/** Tells the root and the account pages that the account state may have changed. */
export function signalerCompte(): void {
  window.dispatchEvent(new Event(evenementCompte));
}

export const texteConnexionAnnulee = 'Connexion annulée.';
export const texteConnexionInterrompue = 'La connexion a été interrompue. Réessayez.';

/** Only used to parse relative addresses; never reached. */
const origineFictive = 'http://vantrel.invalid';

export interface RappelsLien {
  /** Shows a page with its query parameters. */
  montrer: (page: string, requete: Requete) => void;
  /** Shows an error text. */
  erreur: (texte: string) => void;
}

type Appel = (commande: string, args?: unknown) => Promise<unknown>;

/** Opens an absolute address in the system browser; the native side opens https addresses only. */
export function openLink(adresse: string, appeler: Appel = invoke): void {
  appeler('ouvrir_lien', { url: adresse }).catch(() => {});
}

/** Opens a path of the publisher's web site in the system browser. */
export function openSite(chemin: string, appeler: Appel = invoke): void {
  openLink(siteEditeur + chemin, appeler);
}

const cheminsConnexion = new Set(['/api/auth/sign-in', '/connexion', '/api/auth/forgot-password']);

/**
 * Turns an address into what it means here: the system browser for absolute web addresses, the
 * native sign-in, a page of the interface, or the publisher's web site. Nothing else is ever loaded
 * into the window.
 */
export async function resolveLink(adresse: string, rappels: RappelsLien, appeler: Appel = invoke): Promise<void> {
  if (adresse.startsWith('http://') || adresse.startsWith('https://')) {
    openLink(adresse, appeler);
    return;
  }
  let url: URL;
  try {
    url = new URL(adresse, origineFictive);
  } catch {
    return;
  }
  // Another scheme ("mailto:", "javascript:") or another host ("//hote/…") is no address of ours.
  if (url.origin !== origineFictive) return;
  const chemin = url.pathname.length > 1 && url.pathname.endsWith('/') ? url.pathname.slice(0, -1) : url.pathname;
  const requete: Requete = Object.fromEntries(url.searchParams);

  if (cheminsConnexion.has(chemin)) {
    const ecran =
      chemin === '/api/auth/forgot-password'
        ? 'reset_password'
        : url.searchParams.get('screen') === 'register'
          ? 'register'
          : 'sign_in';
    try {
      await appeler('compte_connexion', { ecran });
    } catch (e) {
      if (e === texteConnexionAnnulee) return;
      rappels.erreur(typeof e === 'string' ? e : texteConnexionInterrompue);
      return;
    }
    signalerCompte();
    const invitation = url.searchParams.get('invitation');
    const type = url.searchParams.get('type');
    if (invitation !== null) rappels.montrer('invitation', { token: invitation });
    else if (type !== null) rappels.montrer('onboarding', { type });
    else if (ecran === 'reset_password') rappels.montrer('profil', {});
    return;
  }

  const page = pagesInternes[chemin];
  if (page !== undefined) {
    rappels.montrer(page, requete);
    return;
  }
  openSite(chemin + url.search + url.hash, appeler);
}

let navigation: ((adresse: string) => void) | null = null;

/** Installed by the root while it is mounted; returns the function that removes it. */
export function installerNavigation(f: (adresse: string) => void): () => void {
  navigation = f;
  return () => {
    if (navigation === f) navigation = null;
  };
}

/** Follows an address from anywhere in the interface; does nothing before the root has mounted. */
export function navigate(adresse: string): void {
  navigation?.(adresse);
}
