/**
 * The page's only road to the native side: command calls, events, channels, dialogs and drop
 * notifications. In the window (origin app://localhost) calls go to ipc://localhost/<name> and the
 * native side pushes messages through `window.__vantrel_recevoir`; in the browser harness calls go to
 * http://ipc.localhost/<name> and pushed messages come over an event stream on the same host.
 */

/** Handle of a channel as it travels in a call's arguments. */
export interface PoigneeCanal {
  __canal: number;
}

type MessageNatif =
  | { evenement: string; donnees: unknown }
  | { canal: number; message: unknown };

declare global {
  interface Window {
    __vantrel_recevoir?: (message: MessageNatif) => void;
  }
}

/** Call ids and channel ids come from one counter for the page's life. */
let compteur = 0;
const suivant = () => ++compteur;

const canaux = new Map<number, Canal<unknown>>();
const ecouteurs = new Map<string, Set<(donnees: unknown) => void>>();

const dansLaFenetre = () => typeof location !== 'undefined' && location.protocol === 'app:';
const base = () => (dansLaFenetre() ? 'ipc://localhost/' : 'http://ipc.localhost/');

/** Text of an error value, whatever its type, so that every rejection can be shown as it is. */
export function texteErreur(erreur: unknown): string {
  if (typeof erreur === 'string') return erreur;
  if (erreur instanceof Error) return erreur.message;
  try {
    const json = JSON.stringify(erreur);
    if (json !== undefined) return json;
  } catch {
    // a value JSON cannot write still has a string form
  }
  return String(erreur);
}

export const texteLiaisonInterrompue = "La liaison avec l'application est interrompue.";

/** A channel: the native side sends it messages, in order, while the call it was given to runs. */
export class Canal<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = suivant();
    this.onmessage = onmessage;
  }

  toJSON(): PoigneeCanal {
    return { __canal: this.id };
  }
}

function canauxDe(valeur: unknown, trouves: Canal<unknown>[] = [], vus = new Set<unknown>()): Canal<unknown>[] {
  if (valeur instanceof Canal) trouves.push(valeur);
  else if (valeur !== null && typeof valeur === 'object' && !vus.has(valeur)) {
    vus.add(valeur);
    for (const v of Object.values(valeur)) canauxDe(v, trouves, vus);
  }
  return trouves;
}

/**
 * Calls a native command with its named arguments. Resolves with the command's value; rejects with
 * a French text (the command's own error, or why the call could not be made).
 */
export async function invoke<T = unknown>(commande: string, args: unknown = {}): Promise<T> {
  const id = suivant();
  const passes = canauxDe(args);
  for (const c of passes) canaux.set(c.id, c);
  try {
    let reponse: Response;
    try {
      reponse = await fetch(base() + encodeURIComponent(commande), {
        method: 'POST',
        body: JSON.stringify({ id, arguments: args }),
      });
    } catch {
      throw texteLiaisonInterrompue;
    }
    if (reponse.status !== 200) throw `Appel refusé par l'application (HTTP ${reponse.status}).`;
    await fluxJusqua(Number(reponse.headers.get('Vantrel-Flux') ?? 0));
    let corps: unknown;
    try {
      corps = await reponse.json();
    } catch {
      throw texteLiaisonInterrompue;
    }
    if (corps === null || typeof corps !== 'object') throw "Réponse illisible de l'application.";
    if ('erreur' in corps) throw texteErreur(corps.erreur);
    if (!('ok' in corps)) throw "Réponse illisible de l'application.";
    return corps.ok as T;
  } catch (e) {
    throw texteErreur(e);
  } finally {
    for (const c of passes) canaux.delete(c.id);
  }
}

/** Listens to a native event; resolves with the function that stops listening. */
export async function listen<T = unknown>(evenement: string, gestionnaire: (donnees: T) => void): Promise<() => void> {
  demarrerFlux();
  const g = gestionnaire as (donnees: unknown) => void;
  let ensemble = ecouteurs.get(evenement);
  if (!ensemble) ecouteurs.set(evenement, (ensemble = new Set()));
  ensemble.add(g);
  return () => {
    ecouteurs.get(evenement)?.delete(g);
  };
}

function recevoir(message: MessageNatif): void {
  if (message === null || typeof message !== 'object') return;
  if ('evenement' in message) {
    for (const g of [...(ecouteurs.get(message.evenement) ?? [])]) g(message.donnees);
  } else if ('canal' in message) {
    canaux.get(message.canal)?.onmessage(message.message);
  }
}

let flux: EventSource | null = null;

/** Sequence number of the last stream message handled, and the replies waiting for a later one. */
let dernierRecu = 0;
const attentes: Array<{ jusqua: number; ok: () => void }> = [];

/**
 * In the harness a reply names the last stream message sent before it; it is handed over once that
 * message has been handled, so that a call's channel messages come before its reply. A stream that
 * has broken does not hold replies for more than a moment.
 */
function fluxJusqua(jusqua: number): Promise<void> {
  if (!flux || !Number.isFinite(jusqua) || jusqua <= dernierRecu) return Promise.resolve();
  return new Promise((ok) => {
    const attente = { jusqua, ok };
    attentes.push(attente);
    setTimeout(() => {
      const i = attentes.indexOf(attente);
      if (i >= 0) attentes.splice(i, 1);
      ok();
    }, 2000);
  });
}

/** In the harness, pushed messages come over an event stream; the window calls the receiver itself. */
function demarrerFlux(): void {
  if (flux || dansLaFenetre() || typeof EventSource === 'undefined') return;
  flux = new EventSource(base() + '_flux');
  flux.onmessage = (e: MessageEvent<string>) => {
    try {
      recevoir(JSON.parse(e.data) as MessageNatif);
    } catch {
      // a line that is not JSON carries nothing for the page
    }
    const n = Number(e.lastEventId);
    if (Number.isFinite(n) && n > dernierRecu) dernierRecu = n;
    for (let i = attentes.length - 1; i >= 0; i--) {
      const a = attentes[i]!;
      if (a.jusqua <= dernierRecu) {
        attentes.splice(i, 1);
        a.ok();
      }
    }
  };
}

if (typeof window !== 'undefined') {
  window.__vantrel_recevoir = recevoir;
  demarrerFlux();
}

export type GenreDialogue = 'info' | 'avertissement' | 'erreur';

export interface FiltreFichiers {
  nom: string;
  extensions: string[];
}

/** A message dialog; resolves with the label pressed, or null when it was closed. */
export function message(
  texte: string,
  options: { titre?: string | null; genre?: GenreDialogue; boutons?: string[] } = {},
): Promise<string | null> {
  return invoke('_dialogue_message', {
    titre: options.titre ?? null,
    message: texte,
    genre: options.genre ?? 'info',
    boutons: options.boutons ?? [],
  });
}

/** The open-file dialog; resolves with the chosen path, or null. */
export function ouvrir(options: { titre?: string | null; filtres?: FiltreFichiers[] } = {}): Promise<string | null> {
  return invoke('_dialogue_ouvrir', { titre: options.titre ?? null, filtres: options.filtres ?? [] });
}

/** The save-file dialog; resolves with the chosen path, or null. */
export function enregistrer(
  options: { titre?: string | null; cheminDefaut?: string | null; filtres?: FiltreFichiers[] } = {},
): Promise<string | null> {
  return invoke('_dialogue_enregistrer', {
    titre: options.titre ?? null,
    chemin_defaut: options.cheminDefaut ?? null,
    filtres: options.filtres ?? [],
  });
}

export interface Depot {
  type: 'enter' | 'over' | 'leave' | 'drop';
  chemins: string[];
}

/** Follows files dragged over the window and dropped on it. */
export function ecouterDepot(gestionnaire: (depot: Depot) => void): Promise<() => void> {
  return listen<Depot>('_depot', gestionnaire);
}
