import { useEffect, useState } from 'react';
import { StatusPill } from '../composants';
import { Link } from '../navigation/Link';
import { navigate } from '../navigation/liens';
import { routes } from '../navigation/routes';
import { CarteCompte, corpsDe, lirePreferences, PageCompte, PreferencesEmail, texte, TitreCompte, useVivant, type Objet } from './communs';
import { accountFetch } from './requete';

function Ligne({ terme, children }: { terme: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-2 py-1 text-sm">
      <span className="text-muted">{terme}</span>
      <span className="text-marine">{children}</span>
    </div>
  );
}

type Suppression = 'repos' | 'confirmation' | 'suppression' | 'erreur';

function SuppressionCompte() {
  const vivant = useVivant();
  const [etat, setEtat] = useState<Suppression>('repos');
  const supprimer = async () => {
    setEtat('suppression');
    try {
      const r = await accountFetch('/api/me/account', { method: 'DELETE' });
      const corps = await corpsDe(r);
      if (!vivant.current) return;
      if (!r.ok) {
        setEtat('erreur');
        return;
      }
      navigate(typeof corps?.url === 'string' && corps.url !== '' ? corps.url : '/');
    } catch {
      if (vivant.current) setEtat('erreur');
    }
  };
  if (etat === 'repos') {
    return (
      <div className="flex flex-col items-start gap-1">
        <button type="button" onClick={() => setEtat('confirmation')} className="cursor-pointer text-sm text-orange">
          Supprimer le compte
        </button>
        <p className="text-xs text-muted">Suppression immédiate et définitive.</p>
      </div>
    );
  }
  const occupe = etat === 'suppression';
  return (
    <div role="group" aria-label="Suppression du compte" className="flex flex-col gap-3 rounded-md border border-orange p-4">
      <p className="text-sm font-medium text-marine">Supprimer définitivement votre compte ?</p>
      <p className="text-xs text-text">
        Les données de votre compte et vos clés de connecteurs sont supprimées immédiatement. Les organisations dont vous
        êtes le seul administrateur sont supprimées avec le compte. Cette action est irréversible. Les conversations
        conservées sur cet ordinateur ne sont pas touchées : vous pouvez les supprimer depuis l'historique.
      </p>
      {etat === 'erreur' && (
        <p role="alert" className="text-xs text-orange">
          La suppression n'a pas abouti. Réessayez dans un instant.
        </p>
      )}
      <div className="flex gap-2">
        <button
          type="button"
          disabled={occupe}
          onClick={() => void supprimer()}
          className="cursor-pointer rounded-md bg-orange px-3 py-1.5 text-xs font-medium text-white disabled:opacity-60"
        >
          {occupe ? 'Suppression…' : 'Supprimer définitivement'}
        </button>
        <button
          type="button"
          disabled={occupe}
          onClick={() => setEtat('repos')}
          className="cursor-pointer rounded-md border border-sand px-3 py-1.5 text-xs text-marine disabled:opacity-60"
        >
          Annuler
        </button>
      </div>
    </div>
  );
}

/** The signed-in user's profile, e-mail preferences and account deletion. */
export function ProfilePage() {
  const vivant = useVivant();
  const [utilisateur, setUtilisateur] = useState<Objet | null>(null);
  const [preferences, setPreferences] = useState<Objet | null>(null);

  useEffect(() => {
    void (async () => {
      let u: Objet = { authenticated: false };
      try {
        const r = await accountFetch('/api/me');
        if (r.ok) u = (await corpsDe(r)) ?? u;
      } catch {
        // signed out
      }
      if (!vivant.current) return;
      setUtilisateur(u);
      if (u.authenticated !== true) return;
      const p = await lirePreferences();
      if (vivant.current) setPreferences(p);
    })();
  }, [vivant]);

  if (utilisateur === null) {
    return (
      <PageCompte>
        <p className="text-sm italic text-muted">Chargement…</p>
      </PageCompte>
    );
  }
  if (utilisateur.authenticated !== true) {
    return (
      <PageCompte>
        <TitreCompte>Mon profil</TitreCompte>
        <p className="text-sm text-text">Vous devez être connecté pour consulter votre profil.</p>
        <Link href={routes.signIn} className="text-sm font-medium text-teal">
          Se connecter
        </Link>
      </PageCompte>
    );
  }
  return (
    <PageCompte>
      <TitreCompte>Mon profil</TitreCompte>
      <CarteCompte titre="Informations">
        <Ligne terme="Nom">{texte(utilisateur.name) || '—'}</Ligne>
        <Ligne terme="Email">{texte(utilisateur.email) || '—'}</Ligne>
        <Ligne terme="Vérification de l'email">
          {utilisateur.emailVerified === true ? (
            <StatusPill tone="available" label="Vérifié" />
          ) : (
            <StatusPill tone="future" label="Non vérifié" />
          )}
        </Ligne>
      </CarteCompte>
      <CarteCompte titre="Actions">
        <div className="flex flex-col items-start gap-1">
          <Link href={routes.forgotPassword} className="text-sm font-medium text-teal">
            Changer le mot de passe
          </Link>
          <p className="text-xs text-muted">Le mot de passe se change sur l'écran sécurisé de votre fournisseur de connexion.</p>
        </div>
        <SuppressionCompte />
      </CarteCompte>
      <PreferencesEmail preferences={preferences} />
    </PageCompte>
  );
}
