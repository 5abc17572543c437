// A stand-in for the headless command driver, speaking its line protocol: one JSON message a line
// in, one a line out. Commands: "echo" answers its arguments; "progression" sends three messages on
// its channel then answers; "lent" answers after 200 ms; "arret" ends the process without answering;
// dialogs answer the queued answer or null; {"depot": [...]} sends the drop events.
import { createInterface } from 'node:readline';

const ecrire = (m) => process.stdout.write(`${JSON.stringify(m)}\n`);
const dialogues = [];

createInterface({ input: process.stdin }).on('line', (ligne) => {
  const m = JSON.parse(ligne);
  if ('reponse_dialogue' in m) return dialogues.push(m.reponse_dialogue);
  if ('depot' in m) {
    ecrire({ evenement: '_depot', donnees: { type: 'enter', chemins: m.depot } });
    ecrire({ evenement: '_depot', donnees: { type: 'drop', chemins: m.depot } });
    return;
  }
  const { id, commande, arguments: args } = m;
  switch (commande) {
    case 'etat_moteur':
      return ecrire({ id, ok: { statut: 'chargement', revision_moteur: 'abcdef0', version: '0.1.1' } });
    case 'compte_etat':
      return ecrire({ id, ok: { configure: false, connecte: false, profil: null } });
    case 'conversations_lister':
      return ecrire({ id, ok: [] });
    case 'echo':
      return ecrire({ id, ok: args });
    case 'progression':
      for (const n of [1, 2, 3]) ecrire({ canal: args.canal.__canal, message: { n } });
      ecrire({ evenement: 'etat-moteur', donnees: { statut: 'pret' } });
      return ecrire({ id, ok: 'fini' });
    case 'lent':
      return setTimeout(() => ecrire({ id, ok: 'lent' }), 200);
    case 'arret':
      return process.exit(3);
    case '_dialogue_message':
    case '_dialogue_ouvrir':
    case '_dialogue_enregistrer':
      return ecrire({ id, ok: dialogues.length ? dialogues.shift() : null });
    default:
      return ecrire({ id, erreur: `Command ${commande} not found` });
  }
});
