// A loopback assistant gateway for the checks against the real driver: POST /ask/stream answers a
// stream of server-sent events built from the question it received (so that the answer names the
// question's placeholders), with a visitor cookie; POST /feedback is accepted; further routes
// ("METHOD /path" → handler(requete, reponse, corps)) may be added by a test. Every request is kept
// with its exact body.
import { createServer } from 'node:http';

const bloc = (nom, donnees) => `event: ${nom}\ndata: ${JSON.stringify(donnees)}\n\n`;

/** The answer the gateway writes for a protected question: it names each placeholder it holds. */
export function reponsePour(question) {
  const cles = [...new Set(String(question).match(/<[A-Z][A-Z0-9_]*_[1-9][0-9]*>/g) ?? [])];
  return `Réponse pour ${cles.join(', ') || 'la question'}.\n\n| Donnée | Suite |\n|---|---|\n| ${cles[0] ?? '-'} | à voir |`;
}

export async function demarrerPasserelle({ routes = {} } = {}) {
  const recues = [];
  const serveur = createServer((requete, reponse) => {
    const morceaux = [];
    requete.on('data', (m) => morceaux.push(m));
    requete.on('end', () => {
      const corps = Buffer.concat(morceaux).toString('utf8');
      recues.push({ methode: requete.method, cible: requete.url, entetes: requete.headers, corps });
      const route = routes[`${requete.method} ${requete.url}`];
      if (route) {
        route(requete, reponse, corps);
        return;
      }
      if (requete.method === 'POST' && requete.url === '/feedback') {
        reponse.writeHead(204).end();
        return;
      }
      if (requete.method !== 'POST' || requete.url !== '/ask/stream') {
        reponse.writeHead(404).end();
        return;
      }
      let question = '';
      try {
        question = JSON.parse(corps).query ?? '';
      } catch {
        // an unreadable body still gets a stream
      }
      const texte = reponsePour(question);
      reponse.writeHead(200, { 'content-type': 'text/event-stream', 'set-cookie': 'vtl_vid=visiteur-essai; Path=/; HttpOnly' });
      reponse.write(bloc('progress', { message: 'Recherche dans la réglementation…' }));
      for (let i = 0; i < texte.length; i += 7) reponse.write(bloc('token', { content: texte.slice(i, i + 7) }));
      reponse.write(bloc('sources', { items: [{ document_id: 'casf-l232', title: 'CASF, art. L232-1', snippet: 'Extrait', doc_type: 'regulation' }] }));
      reponse.write(bloc('final', { state: { v: 1, tours: 1, faits: [], themes: [], sources: [], nouveaux_sujets: 0, sujets_varies: false } }));
      reponse.end();
    });
  });
  await new Promise((ok) => serveur.listen(0, '127.0.0.1', ok));
  return {
    adresse: `http://127.0.0.1:${serveur.address().port}`,
    recues,
    fermer: () => new Promise((ok) => serveur.close(ok)),
  };
}
