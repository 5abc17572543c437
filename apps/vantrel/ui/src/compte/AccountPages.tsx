import { useEffect, useState } from 'react';
import { evenementCompte, type Requete } from '../navigation/liens';
import { InvitationLinkPage, InvitationPage, PasswordPage } from './InvitationPage';
import { OrganisationCreationPage } from './OrganisationCreationPage';
import { OrganisationPage } from './OrganisationPage';
import { ProfilePage } from './ProfilePage';

const titres: Record<string, string> = {
  profil: 'Mon profil',
  organisation: 'Mon organisation',
  onboarding: 'Créer mon organisation',
  invitation: 'Invitation',
  'mot-de-passe': 'Mot de passe',
};

/** Whether a page is one of the account pages. */
export const pageCompte = (page: string) => Object.hasOwn(titres, page);

function Page({ page, query }: { page: string; query: Requete }) {
  switch (page) {
    case 'profil':
      return <ProfilePage />;
    case 'organisation':
      return <OrganisationPage />;
    case 'onboarding':
      return <OrganisationCreationPage type={query.type} />;
    case 'invitation':
      return query.token !== undefined ? <InvitationPage token={query.token} /> : <InvitationLinkPage />;
    default:
      return <PasswordPage />;
  }
}

/**
 * The account router: shows the page for its name and query, and re-creates it (so that it loads
 * its data again) after each sign-in, sign-out or account deletion, and when the page or query changes.
 */
export function AccountPages({ page, query }: { page: string; query: Requete }) {
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    const relire = () => setGeneration((g) => g + 1);
    window.addEventListener(evenementCompte, relire);
    return () => window.removeEventListener(evenementCompte, relire);
  }, []);
  const requete = JSON.stringify(query);
  return (
    <section aria-label={titres[page] ?? page} data-requete={requete} className="min-h-full bg-ivory">
      <Page key={`${generation}:${page}:${requete}`} page={page} query={query} />
    </section>
  );
}
