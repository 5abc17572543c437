/** Fetches the conversation PDF module on first use; later calls share the same module. */
export const chargerConversationPdf = () => import('./ConversationPdf');
