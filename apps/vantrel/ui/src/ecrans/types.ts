/** One conversation of the list, as the native side summarises it. */
export interface ResumeAffiche {
  id: string;
  titre: string;
  modifie_le: number;
  messages: number;
}
