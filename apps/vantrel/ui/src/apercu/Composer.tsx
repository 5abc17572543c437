import { useState } from 'react';
import { CircleHelp, Paperclip, Send } from 'lucide-react';
import { cx, Switch, Textarea } from '../composants';
import { choisirDocument } from '../ecrans/documents';
import { openSite } from '../navigation/liens';
import { textes } from '../textes';

export interface PieceJointe {
  chemin: string;
  nom: string;
}

/** The last part of a path, after its last "/" or "\". */
export const nomDeChemin = (chemin: string) => chemin.slice(Math.max(chemin.lastIndexOf('/'), chemin.lastIndexOf('\\')) + 1);

interface ComposerProps {
  texte: string;
  setTexte: (t: string) => void;
  envoyer: (texte: string) => void;
  disabled: boolean;
  piece: PieceJointe | null;
  setPiece: (p: PieceJointe | null) => void;
}

/** Where the user writes a question and attaches at most one document; protection always on. */
export function Composer({ texte, setTexte, envoyer, disabled, piece, setPiece }: ComposerProps) {
  const [focus, setFocus] = useState(false);
  const blanc = texte.trim() === '';
  const soumettre = () => {
    if (disabled || blanc) return;
    envoyer(texte.trim());
  };
  const joindre = async () => {
    const chemin = await choisirDocument();
    if (chemin !== null) setPiece({ chemin, nom: nomDeChemin(chemin) });
  };
  return (
    <div className="flex flex-col gap-2">
      <div
        onFocus={() => setFocus(true)}
        onBlur={() => setFocus(false)}
        className={cx(
          'flex items-end gap-2 rounded-[0.875rem] border bg-surface px-3 py-2',
          disabled ? 'border-sand/60' : focus ? 'border-teal ring-2 ring-teal/20' : 'border-sand',
        )}
      >
        <button
          type="button"
          aria-label={textes.attachment.attach}
          title={textes.attachment.attach}
          disabled={disabled}
          tabIndex={disabled ? -1 : undefined}
          onClick={() => void joindre()}
          className="p-1.5 text-muted hover:text-marine cursor-pointer disabled:cursor-not-allowed"
        >
          <Paperclip aria-hidden="true" size={18} />
        </button>
        <div className="flex-1">
          <Textarea
            autoResize
            value={texte}
            disabled={disabled}
            onChange={(e) => setTexte(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                soumettre();
              }
            }}
            placeholder={textes.chat.placeholder}
            aria-label={textes.chat.placeholder}
            className="border-b-0"
          />
        </div>
        <button
          type="button"
          aria-label="Envoyer"
          disabled={disabled || blanc}
          onClick={soumettre}
          className="rounded-full bg-teal p-2 text-white cursor-pointer disabled:cursor-not-allowed disabled:bg-sand"
        >
          <Send aria-hidden="true" size={16} />
        </button>
      </div>
      {piece !== null && (
        <div className="flex items-center gap-2 self-start rounded-full border border-sand bg-surface px-3 py-1 text-xs text-marine" data-testid="piece-jointe">
          <Paperclip aria-hidden="true" size={14} />
          <span className="max-w-[14rem] truncate">{piece.nom}</span>
          <button type="button" aria-label={textes.attachment.remove} onClick={() => setPiece(null)} className="text-muted cursor-pointer">
            ✕
          </button>
        </div>
      )}
      <div className="flex items-center gap-3 text-2xs text-muted">
        <Switch active change={() => {}} label={textes.protection.label} description={textes.protection.description} />
        <button
          type="button"
          aria-label="En savoir plus sur la protection des données identifiantes"
          title={textes.protection.description}
          onClick={() => openSite('/protection-donnees')}
          className="cursor-pointer text-muted hover:text-marine"
        >
          <CircleHelp aria-hidden="true" size={14} />
        </button>
        <span className="flex-1">toujours active sur cet ordinateur</span>
        <button type="button" onClick={() => openSite('/notice-ia')} className="cursor-pointer underline">
          Réponses générées par IA
        </button>
      </div>
    </div>
  );
}
