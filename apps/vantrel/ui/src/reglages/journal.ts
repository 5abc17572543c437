/** One row of the sending journal, newest first. */
export interface Envoi {
  horodatage: number;
  route: string;
  conversation: string;
  octets: number;
  empreinte: string;
  statut: string;
}

/** The rows of an answer that can be shown; anything else in it is left out. */
export function lireJournal(v: unknown): Envoi[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((e: unknown) => {
    if (e === null || typeof e !== 'object') return [];
    const r = e as Record<string, unknown>;
    if (typeof r.horodatage !== 'number' || typeof r.octets !== 'number' || typeof r.empreinte !== 'string') return [];
    return [
      {
        horodatage: r.horodatage,
        route: typeof r.route === 'string' ? r.route : '',
        conversation: typeof r.conversation === 'string' ? r.conversation : '',
        octets: r.octets,
        empreinte: r.empreinte,
        statut: typeof r.statut === 'string' ? r.statut : '',
      },
    ];
  });
}

/** A sent size: "1023 o" below a kibibyte, else kibibytes with one decimal ("1,5 Ko", "1024,0 Ko"). */
export function tailleJournal(octets: number): string {
  if (octets < 1024) return `${octets} o`;
  return `${(octets / 1024).toFixed(1).replace('.', ',')} Ko`;
}

const dateHeure = new Intl.DateTimeFormat('fr-FR', {
  day: 'numeric',
  month: 'short',
  hour: '2-digit',
  minute: '2-digit',
});

/** When something happened, as the history says it: "16 déc. 2026 à 09:05" without the year. */
export const libelleHorodatage = (ms: number) => dateHeure.format(new Date(ms));

/** The start of a fingerprint, as the journal shows it. */
export const debutEmpreinte = (empreinte: string) => `${empreinte.slice(0, 12)}…`;
