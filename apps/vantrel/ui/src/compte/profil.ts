import { invoke } from '../natif/pont';
import type { EtatCompte } from './requete';

/** The signed-in user's profile, as the identity provider described it. */
export interface Profil {
  sub?: string | null;
  email?: string | null;
  emailVerified?: boolean | null;
  name?: string | null;
  picture?: string | null;
}

export type ProfilCompte = { authenticated: false } | ({ authenticated: true } & Profil);

export const nonConnecte: ProfilCompte = { authenticated: false };

/** The account state; signed out whenever it cannot be read. */
export async function lireCompte(): Promise<ProfilCompte> {
  try {
    const etat = await invoke<EtatCompte>('compte_etat');
    if (etat?.connecte === true && etat.profil !== null && typeof etat.profil === 'object') {
      return { ...(etat.profil as Profil), authenticated: true };
    }
  } catch {
    // signed out
  }
  return nonConnecte;
}

const texte = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The name shown for the account: the name, else the e-mail, else a generic label. */
export function nomCompte(profil: ProfilCompte | null): string {
  if (!profil?.authenticated) return 'Non connecté';
  return texte(profil.name) || texte(profil.email) || 'Mon compte';
}

/** The first character of the trimmed name, else of the e-mail, in capitals; empty when none. */
export function initialeCompte(profil: ProfilCompte): string {
  if (!profil.authenticated) return '';
  const source = texte(profil.name) || texte(profil.email);
  const premier = [...source][0] ?? '';
  return premier.toLocaleUpperCase('fr-FR');
}
