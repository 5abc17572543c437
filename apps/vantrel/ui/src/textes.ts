/** Texts shared by several screens, by group and key. */

const pluriel = (n: number, forme: string) => (n > 1 ? `${forme}s` : forme);

function entitiesNote(n: number): string {
  return (
    `${n} ${pluriel(n, 'entité')} ${pluriel(n, 'identifiante')} ${pluriel(n, 'protégée')} qui ` +
    `${n > 1 ? 'seront' : 'sera'} ${pluriel(n, 'remplacée')} par du texte neutre.`
  );
}

export const textes = {
  nav: {
    signIn: 'Se connecter',
    signUp: 'Créer un compte',
    profil: 'Mon profil',
    organisation: 'Mon organisation',
    connexions: 'Applications connectées',
    preferences: 'Préférences email',
    signOut: 'Se déconnecter',
  },
  chat: {
    placeholder: 'Posez votre question métier…',
    sourcesTitle: 'Sources utilisées',
    export: 'Exporter en PDF',
    exporting: 'Préparation du PDF…',
  },
  dossier: {
    title: 'Ce que je retiens de votre situation',
    varied: "Vous m'interrogez sur des sujets variés — c'est toujours un plaisir.",
    hint: "Retirez un élément s'il n'est plus exact : je n'en tiendrai plus compte.",
    remove: 'Retirer',
  },
  protection: {
    label: 'Protection des données identifiantes',
    description:
      "Sur cet ordinateur, VANTREL détecte et masque les informations permettant d'identifier une personne avant toute transmission aux modèles. Dans l'application, la protection est toujours active : rien ne part en clair. Elle réduit le risque mais ne garantit pas une anonymisation complète.",
    confirmSend: "Confirmer l'envoi",
    entitiesNote,
  },
  feedback: {
    useful: 'Utile',
    toReview: 'À revoir',
    reasons: {
      inaccurate: 'Information inexacte',
      missingSource: 'Source manquante',
      outdated: 'Information ancienne',
      disagree: "Désaccord avec l'analyse",
      other: 'Autre',
    },
    suggestCorrection: 'Proposer une correction',
  },
  attachment: {
    attach: 'Joindre une pièce jointe',
    protected: 'Pièce jointe protégée',
    view: 'Voir',
    remove: 'Retirer la pièce jointe',
  },
} as const;
