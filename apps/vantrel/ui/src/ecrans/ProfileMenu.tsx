import { useEffect, useRef, useState } from 'react';
import { User } from 'lucide-react';
import { cx } from '../composants';
import { accountFetch } from '../compte/requete';
import { initialeCompte, nomCompte, type ProfilCompte } from '../compte/profil';
import { Link } from '../navigation/Link';
import { navigate } from '../navigation/liens';
import { routes } from '../navigation/routes';
import { textes } from '../textes';

interface ProfileMenuProps {
  profile: ProfilCompte | null;
  /** "bas" opens the menu below the button, "haut" above it. */
  vers?: 'bas' | 'haut';
}

const entree = 'block w-full truncate rounded-sm px-3 py-2 text-left text-sm text-marine hover:bg-ivory';

const liensConnecte: ReadonlyArray<readonly [string, string]> = [
  [routes.profil, textes.nav.profil],
  [routes.organization, textes.nav.organisation],
  [routes.connexions, textes.nav.connexions],
  [`${routes.profil}#preferences`, textes.nav.preferences],
];
const liensDeconnecte: ReadonlyArray<readonly [string, string]> = [
  [routes.signIn, textes.nav.signIn],
  [routes.signUp, textes.nav.signUp],
];

/** The account button and its menu. */
export function ProfileMenu({ profile, vers = 'bas' }: ProfileMenuProps) {
  const [ouvert, setOuvert] = useState(false);
  const [sortie, setSortie] = useState(false);
  const cadre = useRef<HTMLDivElement>(null);
  const connecte = profile?.authenticated === true;
  const initiale = profile ? initialeCompte(profile) : '';

  useEffect(() => {
    if (!ouvert) return;
    const pression = (e: MouseEvent) => {
      if (!cadre.current?.contains(e.target as Node)) setOuvert(false);
    };
    document.addEventListener('mousedown', pression);
    return () => document.removeEventListener('mousedown', pression);
  }, [ouvert]);

  const seDeconnecter = async () => {
    setSortie(true);
    let adresse = '/';
    try {
      const r = await accountFetch('/api/auth/sign-out', { method: 'POST' });
      const corps = (await r.json()) as { url?: unknown } | null;
      if (r.ok && typeof corps?.url === 'string' && corps.url !== '') adresse = corps.url;
    } catch {
      // signed out locally or not, the user leaves for the home page
    }
    setSortie(false);
    setOuvert(false);
    navigate(adresse);
  };

  const fermer = () => setOuvert(false);

  return (
    <div ref={cadre} className="relative">
      <button
        type="button"
        aria-label={connecte ? 'Menu du compte' : 'Se connecter'}
        aria-haspopup="menu"
        aria-expanded={ouvert}
        onClick={() => setOuvert((o) => !o)}
        className={cx(
          'flex size-8 cursor-pointer items-center justify-center rounded-full text-sm font-semibold',
          connecte ? 'bg-marine text-white' : 'border border-sand-dark text-marine',
        )}
      >
        {connecte && initiale ? initiale : <User aria-hidden="true" size={16} data-icone="personne" />}
      </button>
      {ouvert && (
        <div
          role="menu"
          className={cx(
            'absolute z-20 w-64 rounded-md border border-sand bg-surface p-1.5 shadow-lg',
            vers === 'haut' ? 'bottom-full left-0 mb-2' : 'top-full right-0 mt-2',
          )}
        >
          {connecte ? (
            <>
              <p className="truncate px-3 py-2 text-xs text-muted">{nomCompte(profile)}</p>
              {liensConnecte.map(([href, libelle]) => (
                <Link key={href} role="menuitem" href={href} className={entree} onClick={fermer}>
                  {libelle}
                </Link>
              ))}
              <hr className="my-1 border-sand" />
              <button type="button" role="menuitem" className={entree} disabled={sortie} onClick={seDeconnecter}>
                {textes.nav.signOut}
              </button>
            </>
          ) : (
            <>
              {liensDeconnecte.map(([href, libelle]) => (
                <Link key={href} role="menuitem" href={href} className={entree} onClick={fermer}>
                  {libelle}
                </Link>
              ))}
            </>
          )}
        </div>
      )}
    </div>
  );
}
