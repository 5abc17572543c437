/** The export button's trigger: builds the conversation's PDF and writes it where the user chooses. */
import type { ChatMessage } from '../reponse/messages';

/**
 * Exports the messages (answers' placeholders already restored). Failures reach the caller.
 * Not wired yet: only notes the request on the console.
 */
export async function exportConversationPdf(messages: readonly ChatMessage[]): Promise<void> {
  console.info('Export PDF demandé', messages.length);
}
