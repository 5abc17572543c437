// Answers that exercise the bridge: a value, a French error, a non-text error, a call that never
// answers, channel messages sent before the reply, an event pushed on cue, the dialogs.
import { JAMAIS } from '../serveur.mjs';

export default {
  commandes: {
    etat_moteur: { ok: { statut: 'chargement', revision_moteur: '0000000', version: '0.1.1' } },
    echo: (args) => ({ ok: args }),
    echoue: { erreur: 'Le moteur se prépare, encore quelques secondes.' },
    echoue_objet: { erreur: { code: 7 } },
    jamais: JAMAIS,
    progression: (args, ctx) => {
      for (const n of [1, 2, 3]) ctx.canal(args.canal, { n });
      return { ok: 'fini' };
    },
    rien: { ok: null },
    _dialogue_message: (args) => ({ ok: args.boutons?.[0] ?? 'OK' }),
    _dialogue_ouvrir: { ok: '/tmp/compte-rendu.docx' },
    _dialogue_enregistrer: { ok: null },
  },
};
