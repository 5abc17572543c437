import { useState, type KeyboardEvent } from 'react';
import { Clock, Cloud, FileLock, Laptop, Paperclip, Search, Send, Settings } from 'lucide-react';
import { Brand, LoaderMark, cx } from '../composants';
import type { ProfilCompte } from '../compte/profil';
import { moteurPret, type Etat } from '../moteur/etat';
import logoEditeur from '../assets/logo-ostrevia.png';
import { choisirDocument } from './documents';
import { ProfileMenu } from './ProfileMenu';

export const questionsSuggerees = [
  'Quelle est la réglementation sur le projet personnalisé ?',
  'Comment construire un budget prévisionnel ?',
  'Quelles sont les aides disponibles pour les jeunes en situation de handicap ?',
] as const;

interface HomePageProps {
  etat: Etat | null;
  aller: (page: string) => void;
  protegerTexte: (texte: string) => void;
  protegerFichier: (chemin: string) => void;
  interroger: (question: string) => void;
  profil: ProfilCompte | null;
}

const lienEntete = 'inline-flex cursor-pointer items-center gap-1.5 text-sm text-marine hover:text-teal';

/** The page the application opens on. */
export function HomePage({ etat, aller, protegerTexte, protegerFichier, interroger, profil }: HomePageProps) {
  const [texte, setTexte] = useState('');
  const pret = moteurPret(etat);
  const vide = texte.trim() === '';

  const joindre = async () => {
    const chemin = await choisirDocument();
    if (chemin !== null) protegerFichier(chemin);
  };
  const proteger = () => {
    if (!vide) protegerTexte(texte);
    else void joindre();
  };
  const touche = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      if (!vide) interroger(texte);
    }
  };

  return (
    <div className="flex h-full flex-col overflow-y-auto bg-ivory">
      <header className="flex items-center justify-between px-8 py-5">
        <Brand />
        <div className="flex items-center gap-4">
          <button type="button" className={lienEntete} onClick={() => aller('historique')}>
            <Clock size={16} aria-hidden="true" />
            Historique
          </button>
          <span aria-hidden="true" className="h-4 w-px bg-sand" />
          <button type="button" className={lienEntete} onClick={() => aller('parametres')}>
            <Settings size={16} aria-hidden="true" />
            Paramètres
          </button>
          <span aria-hidden="true" className="h-4 w-px bg-sand" />
          <ProfileMenu profile={profil} vers="bas" />
        </div>
      </header>

      <main className="mx-auto flex w-full max-w-[56rem] flex-1 flex-col items-center justify-center gap-6 px-6 py-4">
        <div className="[@media(max-height:740px)]:hidden">
          <LoaderMark size={72} />
        </div>
        <h1 className="text-center font-serif text-3xl text-marine">
          Votre espace de travail,
          <br />
          en toute <span className="text-teal">confidentialité</span>.
        </h1>
        <p className="max-w-xl text-center text-sm text-text">
          Interrogez la connaissance du secteur médico-social ou protégez vos documents avant de les partager.
        </p>

        <div className="w-full">
          <div className="rounded-composer border border-sand bg-surface px-4 pt-3 pb-2 shadow-sm focus-within:border-teal">
            <textarea
              rows={2}
              aria-label="Question ou texte"
              placeholder="Posez votre question ou déposez un document…"
              value={texte}
              onChange={(e) => setTexte(e.target.value)}
              onKeyDown={touche}
              className="w-full resize-none bg-transparent text-sm text-marine outline-none placeholder:text-muted"
            />
            <div className="flex items-center justify-between">
              <button
                type="button"
                aria-label="Joindre un document"
                title="Joindre un document (protégé sur cet ordinateur)"
                disabled={!pret}
                onClick={() => void joindre()}
                className="cursor-pointer rounded-sm p-1.5 text-muted hover:text-marine disabled:cursor-default disabled:opacity-40"
              >
                <Paperclip size={16} aria-hidden="true" />
              </button>
              <button
                type="button"
                aria-label="Interroger VANTREL"
                disabled={vide}
                onClick={() => interroger(texte)}
                className="cursor-pointer rounded-md bg-teal p-2 text-white hover:bg-teal-dark disabled:cursor-default disabled:bg-teal/40"
              >
                <Send size={16} aria-hidden="true" />
              </button>
            </div>
          </div>
          <p className="mt-2 text-center text-xs text-muted">
            Vous pouvez joindre un fichier (PDF, Word, texte) ou coller un texte.
          </p>
        </div>

        <div className="grid w-full grid-cols-2 gap-4">
          <button
            type="button"
            disabled={!pret}
            onClick={proteger}
            data-testid="action-proteger"
            className="flex cursor-pointer flex-col items-start gap-1 rounded-lg border border-sand bg-surface p-4 text-left hover:border-sand-dark disabled:cursor-default disabled:opacity-50"
          >
            <span className="inline-flex items-center gap-2 font-medium text-marine">
              <FileLock size={18} aria-hidden="true" />
              Protéger
            </span>
            <span className="text-xs text-text">
              Détectez et pseudonymisez
              <br />
              les données identifiantes.
            </span>
            <span className="mt-1 inline-flex items-center gap-1.5 text-2xs text-muted">
              <Laptop size={12} aria-hidden="true" />
              {pret ? 'Traitement sur votre ordinateur' : 'Préparation du modèle local…'}
            </span>
          </button>
          <button
            type="button"
            onClick={() => interroger(texte)}
            data-testid="action-interroger"
            className="flex cursor-pointer flex-col items-start gap-1 rounded-lg border border-teal bg-teal p-4 text-left text-white hover:bg-teal-dark"
          >
            <span className="inline-flex items-center gap-2 font-medium">
              <Search size={18} aria-hidden="true" />
              Interroger VANTREL
            </span>
            <span className="text-xs text-white/90">
              Obtenez des réponses fiables,
              <br />
              sourcées et à jour.
            </span>
            <span className="mt-1 inline-flex items-center gap-1.5 text-2xs text-white/80">
              <Cloud size={12} aria-hidden="true" />
              Assistant métier connecté
            </span>
          </button>
        </div>

        <div className="flex w-full flex-col gap-2">
          <div className="flex items-center gap-3 text-2xs font-semibold uppercase tracking-wider text-muted">
            <span className="h-px flex-1 bg-sand" />
            Exemples de questions
            <span className="h-px flex-1 bg-sand" />
          </div>
          <ul className="flex flex-col gap-1.5">
            {questionsSuggerees.map((q) => (
              <li key={q}>
                <button
                  type="button"
                  onClick={() => interroger(q)}
                  className={cx(
                    'w-full cursor-pointer rounded-md border border-sand bg-surface px-4 py-2 text-left text-sm text-marine',
                    'hover:border-teal hover:text-teal',
                  )}
                >
                  {q}
                </button>
              </li>
            ))}
          </ul>
        </div>
      </main>

      <footer className="flex items-center justify-center gap-2 py-4 text-xs text-muted">
        by <img src={logoEditeur} alt="DRAVIK" width={80} height={20} />
      </footer>
    </div>
  );
}
