// The driver's own options that aim it at local servers: https with a host, or plain http to a
// loopback host only; anything else stops it before any command runs, with a French sentence.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { maisonPrivee } from '../harnais/serveur.mjs';

const vraiPilote = process.env.VANTREL_PILOTE;
const raisonSaut = !vraiPilote
  ? 'VANTREL_PILOTE non défini : options du pilote non vérifiées'
  : !existsSync(vraiPilote)
    ? `pilote absent (${vraiPilote})`
    : false;

/** Runs the driver with `args` and an empty input: its exit status and standard error. */
function lancer(args) {
  const maison = mkdtempSync(join(tmpdir(), 'vantrel-options-'));
  return new Promise((ok, echec) => {
    const p = spawn(vraiPilote, args, { stdio: ['pipe', 'ignore', 'pipe'], env: { ...process.env, ...maisonPrivee(maison) } });
    let erreur = '';
    p.stderr.on('data', (m) => (erreur += m));
    p.on('error', echec);
    p.on('exit', (statut) => {
      rmSync(maison, { recursive: true, force: true });
      ok({ statut, erreur });
    });
    p.stdin.end();
  });
}

const refusHote = (adresse, option) =>
  `vantrel-pilote : adresse « ${adresse} » refusée pour ${option} : https avec un hôte, ou http vers 127.0.0.1, [::1] ou localhost seulement`;

describe('the driver options', { skip: raisonSaut }, () => {
  test('refused addresses and options end the driver with status 2 and their reason', async () => {
    const cas = [
      [['--passerelle', 'http://passerelle.exemple.fr'], refusHote('http://passerelle.exemple.fr', '--passerelle')],
      [['--passerelle', 'http://127.0.0.1:8080@exemple.fr'], refusHote('http://127.0.0.1:8080@exemple.fr', '--passerelle')],
      [['--passerelle', 'http://127.0.0.1.exemple.fr'], refusHote('http://127.0.0.1.exemple.fr', '--passerelle')],
      [['--passerelle', 'https://'], refusHote('https://', '--passerelle')],
      [['--maj', 'ftp://127.0.0.1/latest.json'], refusHote('ftp://127.0.0.1/latest.json', '--maj')],
      [['--maj', 'http://127.0.0.1:9/manifeste.json'], 'vantrel-pilote : adresse « http://127.0.0.1:9/manifeste.json » refusée pour --maj : son chemin finit par « /latest.json »'],
      [['--passerelle'], 'vantrel-pilote : --passerelle attend une adresse'],
      [['--passerelle', 'https://a.exemple.fr', '--passerelle', 'https://b.exemple.fr'], 'vantrel-pilote : --passerelle donnée deux fois'],
      [['--compte', 'http://exemple.fr'], refusHote('http://exemple.fr', '--compte')],
      [['--oidc-emetteur', 'https://id.exemple.fr'], 'vantrel-pilote : --oidc-emetteur, --oidc-client et --compte vont ensemble'],
      [['--oidc-client', 'clé'], "vantrel-pilote : --oidc-client attend un identifiant d'ASCII visible"],
      [['--proxy', 'https://a.exemple.fr'], 'vantrel-pilote : option inconnue « --proxy » (--passerelle URL, --maj URL, --oidc-emetteur URL, --oidc-client ID, --compte URL)'],
    ];
    for (const [args, attendu] of cas) {
      const { statut, erreur } = await lancer(args);
      assert.equal(statut, 2, args.join(' '));
      assert.equal(erreur.trim(), attendu);
    }
  });

  test('https hosts and the three loopback names are accepted', async () => {
    for (const args of [
      ['--passerelle', 'https://passerelle.exemple.fr', '--maj', 'https://maj.exemple.fr/v/latest.json'],
      ['--passerelle', 'http://localhost:8080', '--maj', 'http://[::1]:9/latest.json'],
      ['--maj', 'http://127.0.0.1:9/latest.json'],
      ['--oidc-emetteur', 'http://127.0.0.1:9', '--oidc-client', 'vantrel-desktop', '--compte', 'https://compte.exemple.fr'],
    ]) {
      const { statut, erreur } = await lancer(args);
      assert.equal(statut, 0, `${args.join(' ')} : ${erreur}`);
    }
  });
});
