import { useEffect, useRef, useState } from 'react';
import { Button } from '../composants';
import { Link } from '../navigation/Link';
import { navigate } from '../navigation/liens';
import { routes } from '../navigation/routes';
import { CarteCompte, corpsDe, objet, PageCompte, RetourAccueil, segment, Signature, texte, TitreCompte, useVivant, type Objet } from './communs';
import { issueAcceptation, jetonInvitation, type EtatInvitation } from './libelles';
import { accountFetch } from './requete';

/** An invitation opened from its link: shown, then accepted (by itself once when signed in). */
export function InvitationPage({ token }: { token: string }) {
  const vivant = useVivant();
  const [connecte, setConnecte] = useState<boolean | null>(null);
  const [etat, setEtat] = useState<EtatInvitation>('chargement');
  const [invitation, setInvitation] = useState<Objet>({});
  const [acceptation, setAcceptation] = useState(false);
  const automatique = useRef(false);

  const seConnecter = () => navigate(`/api/auth/sign-in?screen=sign_in&invitation=${encodeURIComponent(token)}`);

  useEffect(() => {
    void (async () => {
      let oui = false;
      try {
        const r = await accountFetch('/api/me');
        oui = r.ok && (await corpsDe(r))?.authenticated === true;
      } catch {
        oui = false;
      }
      if (vivant.current) setConnecte(oui);
    })();
  }, [vivant]);

  useEffect(() => {
    let courant = true;
    if (token === '') {
      setEtat('not_found');
      return;
    }
    void (async () => {
      try {
        const r = await accountFetch(`/api/invitations/${segment(token)}`);
        const corps = r.ok ? await corpsDe(r) : null;
        if (!courant || !vivant.current) return;
        const inv = objet(corps?.invitation) ? corps.invitation : null;
        if (!r.ok || inv === null) {
          setEtat('not_found');
          return;
        }
        setInvitation(inv);
        setEtat(inv.status === 'pending' ? (inv.expired === true ? 'expired' : 'ready') : 'already_used');
      } catch {
        if (courant && vivant.current) setEtat('not_found');
      }
    })();
    return () => {
      courant = false;
    };
  }, [token, vivant]);

  const accepter = async () => {
    setAcceptation(true);
    try {
      const r = await accountFetch('/api/invitations/accept', {
        method: 'POST',
        body: JSON.stringify({ token }),
        headers: { 'Content-Type': 'application/json' },
      });
      if (!vivant.current) return;
      const issue = issueAcceptation(r.status);
      if (issue === null) seConnecter();
      else setEtat(issue);
    } catch {
      if (vivant.current) setEtat('not_found');
    } finally {
      if (vivant.current) setAcceptation(false);
    }
  };

  useEffect(() => {
    if (etat === 'ready' && connecte === true && !automatique.current) {
      automatique.current = true;
      void accepter();
    }
    // accepter reads only the token, which re-creates the page when it changes
  }, [etat, connecte]);

  const organisation = texte(invitation.organization_name);
  const email = texte(invitation.email);
  let contenu: React.ReactNode;
  switch (etat) {
    case 'chargement':
      contenu = <p className="text-sm italic text-muted">Chargement…</p>;
      break;
    case 'not_found':
      contenu = <p className="text-sm text-text">Invitation introuvable ou lien invalide.</p>;
      break;
    case 'expired':
      contenu = (
        <p className="text-sm text-text">
          Cette invitation a expiré. Demandez à l'administrateur de l'organisation de la renvoyer.
        </p>
      );
      break;
    case 'already_used':
      contenu = <p className="text-sm text-text">Cette invitation a déjà été acceptée.</p>;
      break;
    case 'email_mismatch':
      contenu = (
        <>
          <p className="text-sm text-text">
            Cette invitation est destinée à {email}. Connectez-vous avec cette adresse pour l'accepter.
          </p>
          <div>
            <Button onClick={seConnecter}>Se connecter</Button>
          </div>
        </>
      );
      break;
    case 'accepted':
      contenu = (
        <>
          <p className="text-sm text-text">Vous avez rejoint {organisation}.</p>
          <Link href={routes.organization} className="text-sm font-medium text-teal">
            Voir mon organisation
          </Link>
        </>
      );
      break;
    case 'ready':
      contenu = (
        <>
          <p className="text-sm text-text">
            Vous êtes invité·e à rejoindre l'organisation <strong className="text-marine">{organisation}</strong> en tant
            que {invitation.role === 'admin' ? 'administrateur' : 'membre'} ({email}).
          </p>
          <div>
            {connecte === false ? (
              <Button onClick={seConnecter}>Se connecter pour accepter</Button>
            ) : (
              <Button disabled={acceptation || connecte === null} onClick={() => void accepter()}>
                {acceptation ? 'Traitement…' : "Accepter l'invitation"}
              </Button>
            )}
          </div>
        </>
      );
      break;
  }

  return (
    <div className="min-h-full bg-ivory">
      <header className="sticky top-0 z-10 border-b border-sand bg-ivory/95 px-6 py-3">
        <Signature taille={28} libelle="VANTREL — Accueil" />
      </header>
      <PageCompte>
        <TitreCompte>Invitation</TitreCompte>
        <CarteCompte>{contenu}</CarteCompte>
        <RetourAccueil />
      </PageCompte>
    </div>
  );
}

/** Where a user pastes an invitation link received by e-mail. */
export function InvitationLinkPage() {
  const [champ, setChamp] = useState('');
  const jeton = jetonInvitation(champ);
  return (
    <PageCompte largeur="max-w-[28rem]" centre>
      <TitreCompte>Invitation</TitreCompte>
      <p className="text-sm text-text">Collez le lien d'invitation reçu par e-mail pour rejoindre l'organisation.</p>
      <input
        aria-label="Lien d'invitation"
        value={champ}
        onChange={(e) => setChamp(e.target.value)}
        placeholder="https://www.vantrel.fr/accepter-invitation?token=…"
        className="w-full rounded-md border border-sand bg-surface px-3 py-2 text-sm text-marine"
      />
      <button
        type="button"
        disabled={jeton === null}
        onClick={() => jeton !== null && navigate(`/accepter-invitation?token=${jeton}`)}
        className="cursor-pointer rounded-md bg-teal px-5 py-2.5 text-sm font-medium text-white disabled:cursor-default disabled:opacity-40"
      >
        Ouvrir l'invitation
      </button>
    </PageCompte>
  );
}

/** Leads to the identity provider's password reset. */
export function PasswordPage() {
  return (
    <PageCompte largeur="max-w-[24rem]" centre>
      <Signature taille={48} />
      <TitreCompte>Mot de passe oublié</TitreCompte>
      <p className="text-sm text-text">Vous serez redirigé vers l'écran de réinitialisation de votre compte.</p>
      <form
        className="w-full"
        onSubmit={(e) => {
          e.preventDefault();
          navigate('/api/auth/forgot-password');
        }}
      >
        <Button type="submit" className="w-full">
          Réinitialiser mon mot de passe
        </Button>
      </form>
      <Link href={routes.signIn} className="text-sm text-teal">
        ← Retour à la connexion
      </Link>
    </PageCompte>
  );
}
