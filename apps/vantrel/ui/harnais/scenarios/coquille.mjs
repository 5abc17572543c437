// The interface's shell: engine statuses, an account, conversations, and a scenario to build on.
import etatFixture from '../fixtures/etat_moteur.json' with { type: 'json' };

export const etatChargement = etatFixture.reponse.ok;

export const etatPret = {
  statut: 'pret',
  modele: {
    nom: 'ner7l_fp32',
    couches: 12,
    cree_le: '2026-09-30',
    empreinte: 'a3f1c2d4e5b6978877665544332211000112233445566778899aabbccddeeff00',
    empreinte_attendue: 'a3f1c2d4e5b6978877665544332211000112233445566778899aabbccddeeff00',
    taille: 440_123_456,
  },
  modele_conforme: true,
  revision_moteur: '7c1e9a2',
  version: '0.1.1',
};

export const etatErreur = {
  statut: 'erreur',
  message: 'modèle introuvable : artefacts/ner7l_fp32/model.onnx',
  revision_moteur: '7c1e9a2',
  version: '0.1.1',
};

export const profilClaire = {
  sub: 'u-41',
  email: 'claire.martin@asso-exemple.fr',
  emailVerified: true,
  name: '  claire Martin ',
  picture: null,
};

export const connecte = (profil = profilClaire) => ({ configure: true, connecte: true, profil });
export const deconnecte = { configure: true, connecte: false, profil: null };

const jour = 86_400_000;

/** Three conversations, the most recent first, relative to `maintenant` (ms). */
export const troisConversations = (maintenant = Date.now()) => [
  { id: 'a'.repeat(32), titre: 'Projet personnalisé de Mme <PER_1>', modifie_le: maintenant - 3_600_000, messages: 4 },
  { id: 'b'.repeat(32), titre: 'Budget prévisionnel 2027 du foyer', modifie_le: maintenant - jour, messages: 1 },
  { id: 'c'.repeat(32), titre: 'Aides pour un jeune en situation de handicap', modifie_le: maintenant - 9 * jour, messages: 2 },
];

/** A result of the engine for `texte` with one person found, shaped as the engine answers. */
export function resultat(texte, protege = texte) {
  return {
    texte_original: texte,
    texte_protege: protege,
    entites: [],
    segments: [],
    correspondances: [],
    compteurs: [],
    masquage: { remplacees: 0, couvertes: 0, preservees: 0, rejetees: 0, valeurs_residuelles: 0 },
    relecture_requise: false,
    duree_ms: 12,
  };
}

export const documentDe = (chemin, format) => ({ nom: chemin.split('/').pop(), format, taille: 2048, pages: format === 'pdf' ? 2 : null });

/** The engine ready, signed in, three conversations. */
export default {
  commandes: {
    etat_moteur: { ok: etatPret },
    compte_etat: { ok: connecte() },
    conversations_lister: () => ({ ok: troisConversations() }),
    conversation_supprimer: { ok: null },
    pseudonymiser_texte: (args) => ({ ok: resultat(args.texte) }),
    pseudonymiser_fichier: (args) => ({ ok: { document: documentDe(args.chemin, 'txt'), resultat: resultat('Texte du document') } }),
    ouvrir_lien: (args) => (args.url.startsWith('https://') ? { ok: null } : { erreur: 'lien refusé' }),
    _dialogue_message: { ok: 'Annuler' },
    _dialogue_ouvrir: { ok: null },
  },
};
