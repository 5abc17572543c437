// The engine still loading, signed out, no conversation.
import etat from '../fixtures/etat_moteur.json' with { type: 'json' };

export default {
  commandes: {
    etat_moteur: { ok: etat.reponse.ok },
    compte_etat: { ok: { configure: true, connecte: false, profil: null } },
    conversations_lister: { ok: [] },
  },
};
