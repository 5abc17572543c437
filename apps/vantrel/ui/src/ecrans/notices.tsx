/** Shown over the whole window while a file is dragged over it. */
export function DropOverlay() {
  return (
    <div
      data-testid="depot"
      className="pointer-events-none fixed inset-0 z-50 flex flex-col items-center justify-center gap-2 bg-ivory/90 outline-2 -outline-offset-[0.75rem] outline-dashed outline-teal"
    >
      <p className="font-serif text-2xl text-marine">Déposez votre document</p>
      <p className="text-sm text-text">Il sera lu et protégé sur cet ordinateur, sans transfert.</p>
    </div>
  );
}

/** The last error, at the bottom right, until it is closed. */
export function ErrorNotice({ erreur, fermer }: { erreur: string; fermer: () => void }) {
  return (
    <div
      role="alert"
      className="fixed right-6 bottom-6 z-40 flex max-w-md items-start gap-3 rounded-md border border-orange bg-surface px-4 py-3 text-sm text-marine shadow-lg"
    >
      <p className="min-w-0 flex-1 break-words">{erreur}</p>
      <button type="button" aria-label="Fermer" onClick={fermer} className="cursor-pointer text-muted hover:text-marine">
        ✕
      </button>
    </div>
  );
}
