/** One conversation of the list, as the native side summarises it. */
export interface ResumeAffiche {
  id: string;
  titre: string;
  modifie_le: number;
  messages: number;
}

/** The entries of a conversation list that can be shown; anything else in the answer is left out. */
export function lireConversations(v: unknown): ResumeAffiche[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((c: unknown) => {
    if (c === null || typeof c !== 'object') return [];
    const { id, titre, modifie_le, messages } = c as Record<string, unknown>;
    if (typeof id !== 'string' || typeof titre !== 'string') return [];
    return [
      {
        id,
        titre,
        modifie_le: typeof modifie_le === 'number' && Number.isFinite(modifie_le) ? modifie_le : 0,
        messages: typeof messages === 'number' && Number.isFinite(messages) ? messages : 0,
      },
    ];
  });
}
