/** The interface's named addresses: paths of the publisher's web site, some served inside the window. */
export const routes = {
  home: '/',
  discover: '/decouvrir',
  technique: '/technique',
  connect: '/connecter',
  confidentialite: '/confidentialite',
  protection: '/protection-donnees',
  mentionsLegales: '/mentions-legales',
  cgu: '/cgu',
  cgv: '/cgv',
  noticeIa: '/notice-ia',
  politiqueTraceurs: '/politique-traceurs',
  dpa: '/dpa',
  accesAssociations: '/acces-associations',
  accesOrganismesPublics: '/acces-organismes-publics',
  contact: '/contact',
  signIn: '/connexion',
  signUp: '/inscription',
  forgotPassword: '/mot-de-passe-oublie',
  resetPassword: '/reinitialiser-mot-de-passe',
  onboarding: '/onboarding',
  organization: '/mon-organisation',
  assistance: '/assistance',
  correction: '/participer/correction',
  suggestSource: '/participer/source',
  contribution: '/participer/contribution',
  learnMore: '/decouvrir#limites',
  outils: '/outils',
  participer: '/participer',
  profil: '/profil',
  connexions: '/connexions',
} as const;

export type Route = keyof typeof routes;

/** The paths shown inside the window, and the page each one shows. */
export const pagesInternes: Readonly<Record<string, string>> = {
  '/': 'accueil',
  '/profil': 'profil',
  '/mon-organisation': 'organisation',
  '/onboarding': 'onboarding',
  '/inscription': 'onboarding',
  '/accepter-invitation': 'invitation',
  '/mot-de-passe-oublie': 'mot-de-passe',
  '/reinitialiser-mot-de-passe': 'mot-de-passe',
};

/** The publisher's web site, without a trailing "/" (set when the interface is built). */
export const siteEditeur: string = __VANTREL_SITE_EDITEUR__;
