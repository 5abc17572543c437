import { ShieldCheck } from 'lucide-react';
import { textes } from '../textes';
import { PreviewHighlighter } from './PreviewHighlighter';
import type { PieceRecord } from './records';

/** A protected attachment shown over the dimmed page; a click outside the box closes it. */
export function PieceDialog({ piece, fermer }: { piece: PieceRecord; fermer: () => void }) {
  return (
    <div
      data-testid="fond-piece"
      className="fixed inset-0 z-50 flex items-center justify-center bg-marine/40"
      onClick={(e) => {
        if (e.target === e.currentTarget) fermer();
      }}
    >
      <div role="dialog" aria-modal="true" aria-label={textes.attachment.protected} className="flex max-h-[80vh] w-full max-w-[32rem] flex-col gap-3 overflow-y-auto rounded-[12px] bg-surface p-5 shadow-lg">
        <div className="flex items-center gap-2">
          <ShieldCheck aria-hidden="true" size={18} className="text-teal" />
          <p className="flex-1 font-medium text-marine">{textes.attachment.protected}</p>
          <button type="button" aria-label="Fermer" onClick={fermer} className="cursor-pointer text-muted hover:text-marine">
            ✕
          </button>
        </div>
        <p className="text-sm font-medium text-marine">{piece.filename}</p>
        <p className="text-sm text-text">
          <PreviewHighlighter texte={piece.original_text} entities={piece.entities} ton="onLight" />
        </p>
        <p className="text-xs text-muted" data-testid="note-piece">
          {textes.protection.entitiesNote(piece.total)}
        </p>
      </div>
    </div>
  );
}
