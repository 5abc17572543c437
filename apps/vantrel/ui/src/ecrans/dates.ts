const jourMois = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short' });

const minuit = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** When a conversation was last changed, as the sidebar says it: counted in calendar days. */
export function libelleDate(modifieLe: number, maintenant: Date = new Date()): string {
  const date = new Date(modifieLe);
  const n = Math.round((minuit(maintenant) - minuit(date)) / 86_400_000);
  if (n <= 0) return "Aujourd'hui";
  if (n === 1) return 'Hier';
  if (n < 7) return `Il y a ${n} jours`;
  return jourMois.format(date);
}

/** "1 message", "2 messages". */
export const libelleMessages = (n: number) => `${n} message${n > 1 ? 's' : ''}`;
