/** The export button's trigger: builds the conversation's PDF and writes it where the user chooses. */
import { enregistrer, invoke } from '../natif/pont';
import type { ChatMessage } from '../reponse/messages';
import { chargerConversationPdf } from './charger';

/** The local date as YYYY-MM-DD, for the proposed file name. */
export function dateFichier(maintenant: Date): string {
  const deux = (n: number) => String(n).padStart(2, '0');
  return `${String(maintenant.getFullYear()).padStart(4, '0')}-${deux(maintenant.getMonth() + 1)}-${deux(maintenant.getDate())}`;
}

/**
 * Exports the messages (answers' placeholders already restored): the save dialog, then the PDF
 * module (fetched at the first export), the document, and its bytes written by the native side.
 * A cancelled dialog ends it silently; every other failure reaches the caller.
 */
export async function exportConversationPdf(messages: readonly ChatMessage[]): Promise<void> {
  const maintenant = new Date();
  const chemin = await enregistrer({
    cheminDefaut: `vantrel-conversation-${dateFichier(maintenant)}.pdf`,
    filtres: [{ nom: 'PDF', extensions: ['pdf'] }],
  });
  if (chemin === null || chemin === undefined || chemin === '') return;
  const { renderConversationPdf } = await chargerConversationPdf();
  const document = await renderConversationPdf(messages, maintenant);
  const octets = Array.from(new Uint8Array(await document.arrayBuffer()));
  await invoke('ecrire_export', { chemin, octets });
}
