/** Labels and pure rules of the account pages. */

const propre = (table: Record<string, string>, cle: unknown): string | undefined =>
  typeof cle === 'string' && Object.hasOwn(table, cle) ? table[cle] : undefined;

const typesOrganisation: Record<string, string> = {
  associatif: 'Organisme gestionnaire',
  public: 'Organisme public',
  other: 'Autre',
};

/** The label of an organisation type; a missing or unknown type reads as "Autre". */
export const libelleType = (type: unknown) => propre(typesOrganisation, type) ?? 'Autre';

const statutsOrganisation: Record<string, string> = {
  brouillon: 'Brouillon',
  soumis: 'Soumis',
  acces_provisoire: 'Accès provisoire',
  verifie: 'Vérifié',
  a_examiner: 'À examiner',
  refuse: 'Refusé',
  suspendu: 'Suspendu',
};

/** The label of an organisation status; any other status shows as it came. */
export const libelleStatut = (statut: unknown) =>
  typeof statut === 'string' ? (propre(statutsOrganisation, statut) ?? statut) : '';

const roles: Record<string, string> = { admin: 'Administrateur', member: 'Membre' };

/** The label of a role; any other role shows as it came. */
export const libelleRole = (role: unknown) => (typeof role === 'string' ? (propre(roles, role) ?? role) : '');

export const secteurs = [
  'Handicap',
  'Grand âge',
  "Protection de l'enfance",
  'Hébergement social',
  'Asile',
  'Addictions',
  'Autres',
] as const;

const adresseValide = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/**
 * The addresses of a bulk invitation: split at white space, commas and semicolons, lower-cased,
 * kept when they look like an address, each once in the order first given.
 */
export function adressesEnNombre(texte: string): string[] {
  const vues = new Set<string>();
  for (const morceau of texte.split(/[\s,;]+/)) {
    const a = morceau.trim().toLowerCase();
    if (adresseValide.test(a)) vues.add(a);
  }
  return [...vues];
}

const jetonHex = /^[0-9a-fA-F]{16,128}$/;

/** The token of a pasted invitation link (its `token` query member), or the field itself when it is one. */
export function jetonInvitation(champ: string): string | null {
  const t = champ.trim();
  const i = t.indexOf('?');
  if (i >= 0) {
    const jeton = new URLSearchParams(t.slice(i + 1).split('#')[0]).get('token');
    if (jeton !== null && jetonHex.test(jeton)) return jeton;
  }
  return jetonHex.test(t) ? t : null;
}

export type TypeCreation = 'associatif' | 'public';

export interface FormulaireCreation {
  type: TypeCreation;
  nom: string;
  siret: string;
  secteurs: string[];
  essms: string;
  prenom: string;
  nomContact: string;
  fonction: string;
  email: string;
  declaration: boolean;
  conditions: boolean;
  fichier: boolean;
  engagement: boolean;
}

/** Why the creation form cannot be sent, in the order it is checked; null when it can. */
export function refusCreation(f: FormulaireCreation): string | null {
  if (!f.declaration) return "Vous devez accepter la déclaration sur l'honneur.";
  if (!f.conditions) return "Vous devez accepter les conditions générales d'utilisation.";
  if (f.type === 'associatif' && !f.fichier && !f.engagement) {
    return "Ajoutez l'arrêté d'autorisation, ou engagez-vous à le fournir sous 15 jours.";
  }
  return null;
}

/** The body that creates the organisation, members in the order the account interface reads them. */
export function corpsCreation(f: FormulaireCreation): Record<string, unknown> {
  return {
    name: f.nom,
    ...(f.siret !== '' ? { siret: f.siret } : {}),
    type: f.type,
    honorDeclarationVersion: 'v1-2026-08',
    ...(f.secteurs.length > 0 ? { sectors: f.secteurs } : {}),
    ...(f.type === 'associatif' && f.essms !== '' ? { essmsCount: f.essms } : {}),
    contact: {
      firstName: f.prenom,
      lastName: f.nomContact,
      role: f.fonction,
      ...(f.email !== '' ? { email: f.email } : {}),
    },
    acceptCgu: true,
    cguVersion: '1.0-2026-09-15',
  };
}

/** The message of a refused creation, by the answer's `error`. */
export function erreurCreation(code: unknown): string {
  switch (code) {
    case 'email_not_professional':
      return "L'accès automatique réservé aux associations nécessite une adresse professionnelle.";
    case 'email_required':
      return 'Votre compte doit avoir une adresse email : renseignez-la dans votre profil de connexion, puis réessayez.';
    case 'email_not_verified':
      return "Vérifiez d'abord votre adresse email avec le lien reçu lors de la création de votre compte, puis réessayez.";
    default:
      return 'Création impossible. Réessayez.';
  }
}

export type EtatInvitation = 'chargement' | 'not_found' | 'expired' | 'ready' | 'already_used' | 'email_mismatch' | 'accepted';

/** What the answer to an acceptance means; null for a 401, which leads to sign-in. */
export function issueAcceptation(status: number): EtatInvitation | null {
  if (status >= 200 && status <= 299) return 'accepted';
  switch (status) {
    case 401:
      return null;
    case 403:
      return 'email_mismatch';
    case 410:
      return 'expired';
    case 409:
      return 'already_used';
    default:
      return 'not_found';
  }
}

/** The message after a bulk invitation of n successes and f failures. */
export const bilanInvitations = (n: number, f: number) =>
  `${n} invitation(s) envoyée(s)${f !== 0 ? `, ${f} échec(s)` : ''}.`;
