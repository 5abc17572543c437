// A loopback OpenID provider for the checks against the real driver: the discovery document, an
// authorization endpoint that approves at once (a redirect to the application's address with a
// code and the request's state), and a token endpoint that grants an access token, a refresh token
// and an ID token (unsigned: the application reads its payload only). Every request is kept.
import { createServer } from 'node:http';

export const clientEssai = 'vantrel-desktop-essai';
export const jetonAcces = 'acces-essai-0123456789';
export const profilEssai = { sub: 'u1', email: 'claire.martin@asso-exemple.fr', email_verified: true, name: 'Claire Martin' };

const b64url = (texte) => Buffer.from(texte).toString('base64url');

export async function demarrerFournisseur() {
  const recues = [];
  let adresse = '';
  const serveur = createServer((requete, reponse) => {
    const morceaux = [];
    requete.on('data', (m) => morceaux.push(m));
    requete.on('end', () => {
      const corps = Buffer.concat(morceaux).toString('utf8');
      const url = new URL(requete.url, adresse);
      recues.push({ methode: requete.method, chemin: url.pathname, requete: Object.fromEntries(url.searchParams), corps });
      const json = (statut, valeur) => reponse.writeHead(statut, { 'content-type': 'application/json' }).end(JSON.stringify(valeur));
      if (requete.method === 'GET' && url.pathname === '/oidc/.well-known/openid-configuration') {
        return json(200, {
          issuer: `${adresse}/oidc`,
          authorization_endpoint: `${adresse}/oidc/auth`,
          token_endpoint: `${adresse}/oidc/token`,
          end_session_endpoint: null,
        });
      }
      if (requete.method === 'GET' && url.pathname === '/oidc/auth') {
        const retour = new URL(url.searchParams.get('redirect_uri') ?? '');
        retour.searchParams.set('code', 'code-essai');
        retour.searchParams.set('state', url.searchParams.get('state') ?? '');
        return reponse.writeHead(302, { location: retour.href }).end();
      }
      if (requete.method === 'POST' && url.pathname === '/oidc/token') {
        const formulaire = new URLSearchParams(corps);
        const accorde = formulaire.get('grant_type') === 'authorization_code' ? formulaire.get('code') === 'code-essai' : formulaire.get('grant_type') === 'refresh_token';
        if (!accorde) return json(400, { error: 'invalid_grant' });
        const charge = { iss: `${adresse}/oidc`, aud: clientEssai, ...profilEssai };
        return json(200, {
          access_token: jetonAcces,
          refresh_token: 'rafraichissement-essai',
          id_token: `${b64url(JSON.stringify({ alg: 'none' }))}.${b64url(JSON.stringify(charge))}.${b64url('signature')}`,
          token_type: 'Bearer',
          expires_in: 3600,
        });
      }
      reponse.writeHead(404).end();
    });
  });
  await new Promise((ok) => serveur.listen(0, '127.0.0.1', ok));
  adresse = `http://127.0.0.1:${serveur.address().port}`;
  return { adresse, recues, fermer: () => new Promise((ok) => serveur.close(ok)) };
}
