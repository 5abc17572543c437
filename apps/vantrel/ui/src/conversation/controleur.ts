/**
 * The conversation's turns: opening a stored conversation, asking, preparing, confirming, the
 * answer's stream, modifying and retrying. One turn at a time; every asynchronous continuation
 * first checks that its turn is still the current one, and does nothing otherwise.
 */
import { protectionDeApercu, protectionEchouee, type Apercu, type PieceRecord, type UserMessage } from '../apercu/records';
import { Canal, invoke, texteErreur } from '../natif/pont';
import { reidentifyMessage, valeursDe } from '../reponse/placeholders';
import type { AnswerMessage, ChatMessage } from '../reponse/messages';
import type { SourceItem } from '../reponse/sources';
import { parseStatsView } from '../stats';
import { readDossier, type Dossier } from './dossier';

/** Appended to an answer that could not complete; shown, never stored. */
export const noticeIndisponible = '\n\n*Le service est momentanément indisponible. Veuillez réessayer.*';

export interface EtatConversation {
  messages: ChatMessage[];
  busy: boolean;
  dossier: Dossier | null;
  correspondance: Array<[string, string]>;
  titre: string | null;
}

export const etatInitial: EtatConversation = { messages: [], busy: false, dossier: null, correspondance: [], titre: null };

type Action =
  | { type: 'vider' }
  | { type: 'charger'; messages: ChatMessage[]; dossier: Dossier | null; correspondance: Array<[string, string]>; titre: string | null }
  | { type: 'busy'; busy: boolean }
  | { type: 'ajouter'; message: ChatMessage }
  | { type: 'retirer'; id: string }
  | { type: 'utilisateur'; id: string; modif: Partial<UserMessage> }
  | { type: 'reponse'; id: string; modif: Partial<AnswerMessage> }
  | { type: 'correspondance'; correspondance: Array<[string, string]> }
  | { type: 'dossier'; dossier: Dossier | null }
  | { type: 'titre'; titre: string };

function modifier<T extends ChatMessage>(messages: ChatMessage[], id: string, role: T['role'], modif: Partial<T>): ChatMessage[] {
  const i = messages.findIndex((m) => m.id === id && m.role === role);
  if (i < 0) return messages;
  const copie = messages.slice();
  copie[i] = { ...(messages[i] as T), ...modif };
  return copie;
}

/** The screen's state after one action. */
export function reduire(etat: EtatConversation, action: Action): EtatConversation {
  switch (action.type) {
    case 'vider':
      return { ...etatInitial, busy: etat.busy };
    case 'charger':
      return { ...etat, messages: action.messages, dossier: action.dossier, correspondance: action.correspondance, titre: action.titre };
    case 'busy':
      return { ...etat, busy: action.busy };
    case 'ajouter':
      return { ...etat, messages: [...etat.messages, action.message] };
    case 'retirer':
      return { ...etat, messages: etat.messages.filter((m) => m.id !== action.id) };
    case 'utilisateur':
      return { ...etat, messages: modifier<UserMessage>(etat.messages, action.id, 'user', action.modif) };
    case 'reponse':
      return { ...etat, messages: modifier<AnswerMessage>(etat.messages, action.id, 'assistant', action.modif) };
    case 'correspondance':
      return { ...etat, correspondance: action.correspondance };
    case 'dossier':
      return { ...etat, dossier: action.dossier };
    case 'titre':
      return { ...etat, titre: action.titre };
  }
}

const objet = (x: unknown): Record<string, unknown> | null =>
  x !== null && typeof x === 'object' && !Array.isArray(x) ? (x as Record<string, unknown>) : null;

/** A member as text: texts as they are, numbers and booleans in their text form, nothing else. */
function enTexte(x: unknown): string | null {
  if (typeof x === 'string') return x;
  if (typeof x === 'number' || typeof x === 'boolean' || typeof x === 'bigint') return String(x);
  if (x === null || x === undefined) return null;
  return JSON.stringify(x) ?? null;
}

const paires = (x: unknown): Array<[string, string]> =>
  Array.isArray(x)
    ? x.filter((p): p is [string, string] => Array.isArray(p) && typeof p[0] === 'string' && typeof p[1] === 'string').map((p) => [p[0], p[1]])
    : [];

/** A stored conversation's messages as records, their values restored with the conversation's correspondence. */
export function messagesStockes(messages: unknown, correspondance: Array<[string, string]>): ChatMessage[] {
  const valeurs = valeursDe(correspondance);
  const records: ChatMessage[] = [];
  for (const brut of Array.isArray(messages) ? messages : []) {
    const m = objet(brut);
    if (m === null) continue;
    const id = `m${String(m.id)}`;
    const texte = typeof m.texte === 'string' ? m.texte : '';
    const complement = objet(m.complement);
    if (m.role === 'user') {
      const q = reidentifyMessage(texte, valeurs);
      const attachments: PieceRecord[] = (Array.isArray(complement?.pieces) ? complement.pieces : []).flatMap((p: unknown) => {
        const piece = objet(p);
        if (piece === null) return [];
        const r = reidentifyMessage(typeof piece.texte === 'string' ? piece.texte : '', valeurs);
        return [{ filename: typeof piece.nom === 'string' ? piece.nom : '', original_text: r.texte, entities: r.entites, total: r.entites.length }];
      });
      records.push({
        id,
        role: 'user',
        content: q.texte,
        pseudoPending: false,
        awaitingConfirm: false,
        pseudo: { applied: true, entities: q.entites, total: q.entites.length, attachments, en_clair: [] },
      });
    } else {
      records.push({
        id,
        role: 'assistant',
        progress: '',
        content: texte,
        sources: Array.isArray(complement?.sources) ? (complement.sources as SourceItem[]) : [],
        themes: Array.isArray(complement?.themes) ? complement.themes.filter((t: unknown): t is string => typeof t === 'string') : [],
        stats: parseStatsView(complement?.stats),
        done: true,
      });
    }
  }
  return records;
}

/** A random UUID, from the page's entropy even where `randomUUID` is not offered. */
export function uuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const o = crypto.getRandomValues(new Uint8Array(16));
  o[6] = (o[6]! & 0x0f) | 0x40;
  o[8] = (o[8]! & 0x3f) | 0x80;
  const h = [...o].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

interface Tour {
  id: string;
  query: string;
  attachments: string[];
  apercu: Apercu | null;
}

export interface Dependances {
  appeler: (commande: string, args: unknown) => Promise<unknown>;
  /** A channel whose messages go to `recevoir`. */
  canal: (recevoir: (message: unknown) => void) => unknown;
  uuid: () => string;
}

export interface Rappels {
  onConversation: (id: string) => void;
  onTourTermine: () => void;
}

const dependancesNatives: Dependances = {
  appeler: (commande, args) => invoke(commande, args),
  canal: (recevoir) => new Canal(recevoir),
  uuid,
};

/** An answer's `IssueTour`, read with care. */
function lireIssue(x: unknown): { conversation: string | null; enregistre: boolean; etat: unknown } {
  const o = objet(x);
  return {
    conversation: typeof o?.conversation === 'string' ? o.conversation : null,
    enregistre: o?.enregistre === true,
    etat: o?.etat ?? null,
  };
}

export class TurnController {
  private etat: EtatConversation = etatInitial;
  private readonly abonnes = new Set<() => void>();
  private courant: Tour | null = null;
  private enAttente: Tour | null = null;
  private envoi = false;
  private conversation: string | null = null;
  private creee: string | null = null;
  private ouverture = 0;
  rappels: Rappels = { onConversation: () => {}, onTourTermine: () => {} };

  constructor(private readonly deps: Dependances = dependancesNatives) {}

  get state(): EtatConversation {
    return this.etat;
  }

  /** The current conversation identifier (the open one, or the one this screen's last turn created). */
  get conversationCourante(): string | null {
    return this.conversation;
  }

  subscribe = (f: () => void): (() => void) => {
    this.abonnes.add(f);
    return () => this.abonnes.delete(f);
  };

  private dispatch(action: Action): void {
    this.etat = reduire(this.etat, action);
    for (const f of [...this.abonnes]) f();
  }

  private abandonner(operation: unknown): void {
    if (typeof operation !== 'string') return;
    this.deps.appeler('assistant_abandonner', { operation }).catch(() => {});
  }

  private finirTour(): void {
    this.courant = null;
    this.enAttente = null;
    this.envoi = false;
    this.dispatch({ type: 'busy', busy: false });
  }

  /** Shows the conversation `id` (none: a new conversation). */
  ouvrir(id: string | null): void {
    this.conversation = id;
    if (id !== null && id === this.creee) {
      this.creee = null;
      return;
    }
    this.creee = null;
    // A preview nobody will confirm any more is let go at once.
    if (this.enAttente !== null && !this.envoi) this.abandonner(this.enAttente.apercu?.operation);
    this.courant = null;
    this.enAttente = null;
    this.envoi = false;
    this.dispatch({ type: 'busy', busy: false });
    const ouverture = ++this.ouverture;
    if (id === null) {
      this.dispatch({ type: 'vider' });
      return;
    }
    this.deps.appeler('conversation_ouvrir', { id }).then(
      (reponse) => {
        if (ouverture !== this.ouverture || this.conversation !== id) return;
        const c = objet(reponse);
        if (c === null) return;
        const correspondance = paires(c.correspondance);
        this.dispatch({
          type: 'charger',
          messages: messagesStockes(c.messages, correspondance),
          dossier: readDossier(c.etat),
          correspondance,
          titre: typeof c.titre === 'string' ? c.titre : null,
        });
      },
      () => {},
    );
  }

  /**
   * The screen goes away: the turn under way is dropped (its end still refreshes the list, nothing
   * else) and a preview awaiting confirmation is let go.
   */
  quitter(): void {
    if (this.enAttente !== null && !this.envoi) this.abandonner(this.enAttente.apercu?.operation);
    this.courant = null;
    this.enAttente = null;
    this.envoi = false;
    this.ouverture++;
    this.conversation = null;
  }

  /** Asks a question with at most one attached path; false when refused (blank, or a turn under way). */
  send(question: string, attachments: readonly string[] = []): boolean {
    const query = question.trim();
    if (query === '' || this.courant !== null) return false;
    const tour: Tour = { id: this.deps.uuid(), query, attachments: attachments.slice(0, 1), apercu: null };
    this.courant = tour;
    this.dispatch({ type: 'busy', busy: true });
    this.dispatch({
      type: 'ajouter',
      message: { id: tour.id, role: 'user', content: query, pseudoPending: true, awaitingConfirm: false, pseudo: null },
    });
    void this.preparer(tour);
    return true;
  }

  private async preparer(tour: Tour): Promise<void> {
    this.dispatch({ type: 'utilisateur', id: tour.id, modif: { pseudoPending: true, awaitingConfirm: false, pseudo: null } });
    let record;
    try {
      const reponse = await this.deps.appeler('assistant_preparer', {
        conversation: this.conversation,
        question: tour.query,
        pieces: tour.attachments,
      });
      if (tour !== this.courant) {
        this.abandonner(objet(reponse)?.operation);
        return;
      }
      const apercu = reponse as Apercu;
      try {
        record = protectionDeApercu(apercu);
      } catch {
        this.abandonner(objet(reponse)?.operation);
        throw "Réponse illisible de l'application.";
      }
      tour.apercu = apercu;
      this.dispatch({ type: 'correspondance', correspondance: paires(apercu.correspondance) });
    } catch (e) {
      record = protectionEchouee(texteErreur(e));
    }
    if (tour !== this.courant) return;
    this.dispatch({ type: 'utilisateur', id: tour.id, modif: { pseudo: record, pseudoPending: false, awaitingConfirm: true } });
    this.enAttente = tour;
  }

  /** Sends the preview awaiting confirmation, once, when no clear value remains. */
  confirm(): void {
    const tour = this.enAttente;
    const apercu = tour?.apercu;
    if (!tour || !apercu || this.envoi || (Array.isArray(apercu.en_clair) && apercu.en_clair.length > 0)) return;
    this.envoi = true;
    this.enAttente = null;
    this.dispatch({ type: 'utilisateur', id: tour.id, modif: { awaitingConfirm: false } });
    const id = `${tour.id}:answer`;
    this.dispatch({
      type: 'ajouter',
      message: { id, role: 'assistant', progress: '', content: '', sources: [], themes: [], stats: null, done: false },
    });
    let texte = '';
    let final = false;
    let erreur = false;
    const actuel = () => tour === this.courant;
    const recevoir = (message: unknown) => {
      if (!actuel() || erreur) return;
      const m = objet(message);
      const d = objet(m?.donnees) ?? {};
      switch (m?.nom) {
        case 'progress':
          this.dispatch({ type: 'reponse', id, modif: { progress: enTexte(d.message) ?? '' } });
          break;
        case 'token': {
          const t = enTexte(d.content);
          if (t === null) break;
          texte += t;
          this.dispatch({ type: 'reponse', id, modif: { content: texte } });
          break;
        }
        case 'sources':
          this.dispatch({ type: 'reponse', id, modif: { sources: Array.isArray(d.items) ? (d.items as SourceItem[]) : [] } });
          break;
        case 'qualified':
          this.dispatch({
            type: 'reponse',
            id,
            modif: { themes: Array.isArray(d.themes) ? d.themes.filter((t): t is string => typeof t === 'string') : [] },
          });
          break;
        case 'stats': {
          const vue = parseStatsView(d);
          if (vue !== null) this.dispatch({ type: 'reponse', id, modif: { stats: vue } });
          break;
        }
        case 'final':
          final = true;
          break;
        case 'error':
          erreur = true;
          this.dispatch({ type: 'reponse', id, modif: { content: texte + noticeIndisponible, done: true } });
          break;
      }
    };
    const canal = this.deps.canal(recevoir);
    this.deps.appeler('assistant_envoyer', { operation: apercu.operation, canal }).then(
      (reponse) => {
        if (!actuel()) return;
        const issue = lireIssue(reponse);
        if (issue.enregistre && issue.conversation !== null) {
          this.creee = issue.conversation;
          this.conversation = issue.conversation;
          this.dispatch({ type: 'dossier', dossier: readDossier(issue.etat) });
          if (this.etat.titre === null) this.dispatch({ type: 'titre', titre: apercu.question.texte_protege });
          this.rappels.onConversation(issue.conversation);
        } else if (!issue.enregistre && !final && !erreur) {
          this.dispatch({ type: 'reponse', id, modif: { content: texte + noticeIndisponible } });
        }
      },
      () => {
        if (actuel()) this.dispatch({ type: 'reponse', id, modif: { content: texte + noticeIndisponible, done: true } });
      },
    ).finally(() => {
      if (actuel()) {
        this.dispatch({ type: 'reponse', id, modif: { done: true } });
        this.finirTour();
      }
      this.rappels.onTourTermine();
    });
  }

  /** "Modifier": lets the preview go and gives its question back (its attachment is not kept). */
  cancelPending(): string | null {
    const tour = this.enAttente;
    if (!tour || this.envoi) return null;
    this.abandonner(tour.apercu?.operation);
    this.finirTour();
    this.dispatch({ type: 'retirer', id: tour.id });
    return tour.query;
  }

  /** "Réessayer la protection": prepares the same question and attachment again. */
  retryProtection(): void {
    const tour = this.enAttente;
    if (!tour || this.envoi) return;
    this.enAttente = null;
    this.abandonner(tour.apercu?.operation);
    tour.apercu = null;
    void this.preparer(tour);
  }

  /** Withdraws the fact at `index` from the current conversation's state. */
  forgetFait(index: number): void {
    const id = this.conversation;
    if (id === null) return;
    this.deps.appeler('conversation_oublier_fait', { id, index }).then(
      (etat) => {
        if (this.conversation === id) this.dispatch({ type: 'dossier', dossier: readDossier(etat) });
      },
      () => {},
    );
  }
}
