// The conversation with the assistant: a prepared question, a streamed answer with its sources,
// themes and statistics, a stored conversation, a source document and the facts it keeps.
// The fixtures under fixtures/conversation keep the keys of the real answers (the real conversation
// test compares them); "__STATS__" stands for the statistics view of tests/fixtures/stats.
import { readFileSync } from 'node:fs';
import coquille from './coquille.mjs';
import preparation from '../fixtures/assistant_preparer.json' with { type: 'json' };

const lire = (chemin) => JSON.parse(readFileSync(new URL(chemin, import.meta.url), 'utf8'));
const vueStats = lire('../../tests/fixtures/stats/departement.json');
const avecStats = (v) => JSON.parse(JSON.stringify(v).replaceAll('"__STATS__"', JSON.stringify(vueStats)));

export const envoi = avecStats(lire('../fixtures/conversation/assistant_envoyer.json'));
export const ouverture = avecStats(lire('../fixtures/conversation/conversation_ouvrir.json'));
export const source = lire('../fixtures/conversation/source_contenu.json');
export const apercu = preparation.reponse.ok;
export const question = preparation.arguments.question;

/** The stored conversation's first stored id, as the shell's list names it. */
export const idStockee = ouverture.arguments.id;

/**
 * The shell's scenario with the conversation's commands. Options: `evenements` (the stream),
 * `issue` (the `assistant_envoyer` answer, { ok } or { erreur }), `avantFin` (awaited after the
 * stream, before the answer), and any command to answer otherwise in `commandes`.
 */
export function scenarioConversation({ evenements = envoi.evenements, issue = envoi.reponse, avantFin, commandes = {} } = {}) {
  return {
    commandes: {
      ...coquille.commandes,
      assistant_preparer: { ok: apercu },
      assistant_abandonner: { ok: null },
      assistant_envoyer: async (args, ctx) => {
        for (const e of evenements) ctx.canal(args.canal, e);
        if (avantFin) await avantFin(args, ctx);
        return issue;
      },
      conversation_ouvrir: (args) =>
        args.id === idStockee ? ouverture.reponse : { erreur: 'conversation introuvable' },
      conversation_oublier_fait: (args) => {
        const etat = structuredClone(ouverture.reponse.ok.etat);
        etat.faits.splice(args.index, 1);
        return { ok: etat };
      },
      assistant_retour: { ok: null },
      source_contenu: (args) => (args.id === source.arguments.id ? source.reponse : { erreur: 'réponse HTTP 404 de la passerelle' }),
      ...commandes,
    },
  };
}

export default scenarioConversation();
