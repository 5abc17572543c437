/** The records a user message's protection preview is drawn from, and how a preview answer gives them. */
import type { Entite, ResultatProtection } from '../protection/resultat';

export interface EntityRecord {
  text: string;
  label: string;
  start: number;
  end: number;
  pseudo: string;
}

export interface PieceRecord {
  filename: string;
  original_text: string;
  entities: EntityRecord[];
  total: number;
}

export interface ProtectionRecord {
  applied: boolean;
  entities: EntityRecord[];
  total: number;
  attachments: PieceRecord[];
  en_clair: string[];
  erreur?: string;
}

export interface UserMessage {
  id: string;
  role: 'user';
  content: string;
  pseudoPending: boolean;
  awaitingConfirm: boolean;
  pseudo: ProtectionRecord | null;
}

/** The preview `assistant_preparer` answers. */
export interface Apercu {
  operation: string;
  question: ResultatProtection;
  pieces: Array<{ nom: string; document: unknown; resultat: ResultatProtection }>;
  en_clair: string[];
  correspondance: Array<[string, string]>;
}

const entitesRemplacees = (entites: readonly Entite[]): EntityRecord[] =>
  (Array.isArray(entites) ? entites : [])
    .filter((e) => typeof e.pseudo === 'string')
    .map((e) => ({ text: e.texte, label: e.label, start: e.debut, end: e.fin, pseudo: e.pseudo as string }));

/** The protection record of a prepared question. */
export function protectionDeApercu(apercu: Apercu): ProtectionRecord {
  const entities = entitesRemplacees(apercu.question.entites);
  return {
    applied: true,
    entities,
    total: entities.length,
    attachments: apercu.pieces.map((p) => {
      const e = entitesRemplacees(p.resultat.entites);
      return { filename: p.nom, original_text: p.resultat.texte_original, entities: e, total: e.length };
    }),
    en_clair: [...apercu.en_clair],
  };
}

/** The protection record of a preparation that failed with `erreur`. */
export const protectionEchouee = (erreur: string): ProtectionRecord => ({
  applied: false,
  entities: [],
  total: 0,
  attachments: [],
  en_clair: [],
  erreur,
});
