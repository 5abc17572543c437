import { useEffect, useRef, useState, type ReactNode } from 'react';
import { cx } from '../composants';
import { Link } from '../navigation/Link';
import { accountFetch, type ReponseRequete } from './requete';

/** False once the page is gone: answers arriving after it are dropped. */
export function useVivant() {
  const vivant = useRef(true);
  useEffect(() => {
    vivant.current = true;
    return () => {
      vivant.current = false;
    };
  }, []);
  return vivant;
}

export type Objet = Record<string, unknown>;

export const objet = (v: unknown): v is Objet => v !== null && typeof v === 'object' && !Array.isArray(v);

/** The JSON body of an answer, or null when it has none that is an object. */
export async function corpsDe(r: ReponseRequete): Promise<Objet | null> {
  try {
    const v = await r.json();
    return objet(v) ? v : null;
  } catch {
    return null;
  }
}

/**
 * One path segment from an outside value: escaped, dots too, so that a value such as ".." or "a/b"
 * stays inside its segment whatever the HTTP client does with dot segments.
 */
export const segment = (valeur: string) => encodeURIComponent(valeur).replace(/\./g, '%2E');

export const texte = (v: unknown) => (typeof v === 'string' ? v : '');

/** A full-height page of the account pages, its content in a column of the given width. */
export function PageCompte({ largeur = 'max-w-[42rem]', centre = false, children }: { largeur?: string; centre?: boolean; children: ReactNode }) {
  return (
    <div className="min-h-full bg-ivory px-6 py-10">
      <div className={cx('mx-auto flex w-full flex-col gap-5', largeur, centre && 'items-center text-center')}>{children}</div>
    </div>
  );
}

export function CarteCompte({ titre, id, children }: { titre?: string; id?: string; children: ReactNode }) {
  return (
    <div id={id} className="flex flex-col gap-3 rounded-[1rem] border border-sand bg-white p-6 text-left">
      {titre !== undefined && <h2 className="font-serif text-lg text-marine">{titre}</h2>}
      {children}
    </div>
  );
}

export const TitreCompte = ({ children }: { children: ReactNode }) => (
  <h1 className="font-serif text-3xl text-marine">{children}</h1>
);

/** The signature icon, linking home. */
export function Signature({ taille, libelle }: { taille: number; libelle?: string }) {
  return (
    <Link href="/" aria-label={libelle} className="inline-flex">
      <img src="/icone_signature.svg" alt="VANTREL" width={taille} height={taille} />
    </Link>
  );
}

export const RetourAccueil = () => (
  <Link href="/" className="text-sm text-teal hover:text-marine">
    ← Retour à l'accueil
  </Link>
);

const cles = [
  ['vantrel_updates', 'Actualités VANTREL'],
  ['dravik_essms_news', 'DRAVIK & innovations ESSMS'],
] as const;

/** Reads the e-mail preferences; null when they cannot be read. */
export async function lirePreferences(): Promise<Objet | null> {
  try {
    const r = await accountFetch('/api/me/email-preferences');
    if (!r.ok) return null;
    const p = (await corpsDe(r))?.preferences;
    return objet(p) ? p : null;
  } catch {
    return null;
  }
}

/** The e-mail preferences card: each tick shows at once and sends the whole object. */
export function PreferencesEmail({ preferences }: { preferences: Objet | null }) {
  const [valeurs, setValeurs] = useState<Objet | null>(preferences);
  useEffect(() => setValeurs(preferences), [preferences]);
  const cocher = (cle: string) => {
    if (valeurs === null) return;
    const suivant = { ...valeurs, [cle]: valeurs[cle] !== true };
    setValeurs(suivant);
    void accountFetch('/api/me/email-preferences', {
      method: 'PUT',
      body: JSON.stringify(suivant),
      headers: { 'Content-Type': 'application/json' },
    });
  };
  return (
    <CarteCompte titre="Préférences email" id="preferences">
      <p className="text-sm text-text">Les messages nécessaires à votre compte (sécurité, invitations) restent toujours actifs.</p>
      {valeurs === null ? (
        <p className="text-sm italic text-muted">Chargement des préférences…</p>
      ) : (
        cles.map(([cle, libelle]) => (
          <label key={cle} className="flex items-center gap-2 text-sm text-marine">
            <input type="checkbox" checked={valeurs[cle] === true} onChange={() => cocher(cle)} />
            {libelle}
          </label>
        ))
      )}
    </CarteCompte>
  );
}
