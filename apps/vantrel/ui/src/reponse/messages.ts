/** The messages of a conversation as the screen holds them and the PDF export reads them. */
import type { UserMessage } from '../apercu/records';
import type { StatsView } from '../stats';
import type { SourceItem } from './sources';

export interface AnswerMessage {
  id: string;
  role: 'assistant';
  /** The last progress text of the stream, empty at first. */
  progress: string;
  /** The answer as received, placeholders included. */
  content: string;
  sources: SourceItem[];
  themes: string[];
  stats: StatsView | null;
  done: boolean;
}

export type ChatMessage = UserMessage | AnswerMessage;
