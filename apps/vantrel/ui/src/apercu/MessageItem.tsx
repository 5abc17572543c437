import { useState } from 'react';
import { Pencil, RotateCw, ShieldAlert, ShieldCheck, User } from 'lucide-react';
import { cx } from '../composants';
import { textes } from '../textes';
import { PieceDialog } from './PieceDialog';
import { ProtectionSummary } from './ProtectionSummary';
import type { UserMessage } from './records';

/** The alert for clear values still standing in the question. */
export function texteEnClair(valeurs: readonly string[]): string {
  return valeurs.length > 1
    ? 'Ces valeurs, déjà protégées dans cette conversation, restent'
    : 'Cette valeur, déjà protégée dans cette conversation, reste';
}

const boite = 'flex items-start gap-2 rounded-[8px] border px-3 py-2 text-xs text-marine';
const alerte = cx(boite, 'border-orange/25 bg-orange/8');

interface MessageItemProps {
  message: UserMessage;
  confirm: () => void;
  modify: () => void;
  retryProtection: () => void;
}

/** A question of the user, its protection preview and, while it waits, the buttons to send or change it. */
export function MessageItem({ message, confirm, modify, retryProtection }: MessageItemProps) {
  const [piece, setPiece] = useState<number | null>(null);
  const p = message.pseudo;
  const pieceOuverte = piece !== null ? p?.attachments[piece] : undefined;
  return (
    <div className="flex justify-end gap-3" data-testid="message-utilisateur">
      <div className="flex max-w-[85%] flex-col items-end gap-2">
        {message.pseudoPending && (
          <div className="flex items-center gap-2 rounded-[8px] border border-sand px-3 py-2 text-xs italic text-text">
            <span aria-hidden="true" className="size-2.5 animate-pulse rounded-full ring-2 ring-teal" />
            Protection des données identifiantes en cours avant tout envoi au modèle…
          </div>
        )}
        <div className="rounded-[12px] bg-marine px-4 py-3 text-ivory" data-testid="bulle">
          {p?.applied === true && p.total > 0 ? (
            <ProtectionSummary protection={p} question={message.content} />
          ) : (
            <p className="whitespace-pre-wrap break-words text-sm">{message.content}</p>
          )}
        </div>
        {p?.attachments.map((a, i) => (
          <div key={i} className="flex items-center gap-2 rounded-full border border-sand bg-surface px-3 py-1 text-xs text-marine">
            <ShieldCheck aria-hidden="true" size={14} className="text-teal" />
            <span className="max-w-[11rem] truncate">{a.filename}</span>
            <button type="button" onClick={() => setPiece(i)} className="font-medium text-teal cursor-pointer">
              {textes.attachment.view}
            </button>
          </div>
        ))}
        {message.awaitingConfirm && p !== null && (
          <>
            {!p.applied ? (
              <div role="alert" className={alerte}>
                <ShieldAlert aria-hidden="true" size={16} className="shrink-0 text-orange" />
                <div>
                  <p>
                    La protection des données identifiantes n'a pas pu être appliquée sur cet ordinateur. Rien n'a été
                    envoyé : vous pouvez réessayer ou modifier votre texte.
                  </p>
                  {p.erreur !== undefined && <p className="text-muted">{p.erreur}</p>}
                </div>
              </div>
            ) : p.en_clair.length > 0 ? (
              <div role="alert" className={alerte}>
                <ShieldAlert aria-hidden="true" size={16} className="shrink-0 text-orange" />
                <p>
                  {texteEnClair(p.en_clair)} en clair : <strong>{p.en_clair.join(', ')}</strong>. Modifiez votre texte avant l'envoi.
                </p>
              </div>
            ) : p.total === 0 ? (
              <div className={cx(boite, 'border-sand bg-surface')}>
                <ShieldCheck aria-hidden="true" size={16} className="shrink-0 text-teal" />
                <p>Aucune donnée identifiante détectée dans votre question.</p>
              </div>
            ) : null}
            <div className="flex gap-2">
              <button type="button" onClick={modify} className="inline-flex items-center gap-1.5 rounded-md border border-sand bg-surface px-3 py-1.5 text-xs text-marine cursor-pointer">
                <Pencil aria-hidden="true" size={14} /> Modifier
              </button>
              {!p.applied ? (
                <button type="button" onClick={retryProtection} className="inline-flex items-center gap-1.5 rounded-md border border-sand bg-surface px-3 py-1.5 text-xs text-marine cursor-pointer">
                  <RotateCw aria-hidden="true" size={14} /> Réessayer la protection
                </button>
              ) : (
                <button
                  type="button"
                  onClick={confirm}
                  disabled={p.en_clair.length > 0}
                  className="inline-flex items-center gap-1.5 rounded-md bg-teal px-3 py-1.5 text-xs font-medium text-white cursor-pointer disabled:cursor-not-allowed disabled:bg-teal/40"
                >
                  <ShieldCheck aria-hidden="true" size={14} /> {textes.protection.confirmSend}
                </button>
              )}
            </div>
          </>
        )}
      </div>
      <span aria-hidden="true" className="flex size-8 shrink-0 items-center justify-center rounded-full bg-sand text-marine">
        <User size={16} />
      </span>
      {pieceOuverte !== undefined && <PieceDialog piece={pieceOuverte} fermer={() => setPiece(null)} />}
    </div>
  );
}
