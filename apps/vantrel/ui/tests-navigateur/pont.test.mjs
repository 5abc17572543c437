// The page's bridge against the harness: in mode "fixtures" from a scenario, in mode "reel" through a
// driver process speaking the driver's line protocol.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { ouvrir, ouvrirGalerie } from './outils.mjs';
import scenarioPont from '../harnais/scenarios/pont.mjs';

/** Runs `corps` in the page with the bridge as its argument. */
const dansLaPage = (s, corps, arg) =>
  s.page.evaluate(
    ([source, a]) => new Function('pont', 'arg', `return (${source})(pont, arg);`)(window.__pont, a),
    [corps.toString(), arg],
  );

describe('fixtures', () => {
  let s;
  before(async () => {
    s = await ouvrir({ scenario: scenarioPont });
    await ouvrirGalerie(s);
  });
  after(() => s?.fin());

  test('a call resolves with its value and is recorded with its arguments', async () => {
    const v = await dansLaPage(s, (pont) => pont.invoke('echo', { texte: 'Mme Dupont', n: 2 }));
    assert.deepEqual(v, { texte: 'Mme Dupont', n: 2 });
    const appel = s.harnais.appels.find((a) => a.commande === 'echo');
    assert.deepEqual(appel.arguments, { texte: 'Mme Dupont', n: 2 });
    assert.ok(Number.isInteger(appel.id) && appel.id > 0);
  });

  test('failures reject with text', async () => {
    const issues = await dansLaPage(s, async (pont) => {
      const raison = (p) => p.then(() => 'résolu', (e) => [typeof e, e]);
      return [
        await raison(pont.invoke('echoue')),
        await raison(pont.invoke('echoue_objet')),
        await raison(pont.invoke('inconnue é/?')),
        await raison(pont.invoke('rien')),
      ];
    });
    assert.deepEqual(issues, [
      ['string', 'Le moteur se prépare, encore quelques secondes.'],
      ['string', '{"code":7}'],
      ['string', 'Command inconnue é/? not found'],
      'résolu',
    ]);
  });

  test('a call that never answers leaves only its caller pending', async () => {
    const issue = await dansLaPage(s, async (pont) => {
      let fini = false;
      pont.invoke('jamais').finally(() => (fini = true));
      const autre = await pont.invoke('echo', { x: 1 });
      return { autre, fini };
    });
    assert.deepEqual(issue, { autre: { x: 1 }, fini: false });
  });

  test('channel messages arrive in order, before the reply', async () => {
    const issue = await dansLaPage(s, async (pont) => {
      const recus = [];
      const canal = new pont.Canal((m) => recus.push(m.n));
      const reponse = await pont.invoke('progression', { canal });
      return { recus, reponse };
    });
    assert.deepEqual(issue, { recus: [1, 2, 3], reponse: 'fini' });
    const appel = s.harnais.appels.find((a) => a.commande === 'progression');
    assert.deepEqual(Object.keys(appel.arguments.canal), ['__canal']);
  });

  test('events reach listeners until they stop listening', async () => {
    await dansLaPage(s, async (pont) => {
      window.__recus = [];
      window.__arret = await pont.listen('etat-moteur', (d) => window.__recus.push(d.statut));
      window.__temoin = new Promise((ok) => pont.listen('temoin', ok));
    });
    s.harnais.pousser({ evenement: 'etat-moteur', donnees: { statut: 'pret' } });
    await s.page.waitForFunction(() => window.__recus.length === 1);
    await s.page.evaluate(() => window.__arret());
    s.harnais.pousser({ evenement: 'etat-moteur', donnees: { statut: 'erreur' } });
    s.harnais.pousser({ evenement: 'temoin', donnees: null });
    await s.page.evaluate(() => window.__temoin);
    assert.deepEqual(await s.page.evaluate(() => window.__recus), ['pret']);
  });

  test('dialogs and drops use the reserved kinds', async () => {
    const issue = await dansLaPage(s, async (pont) => {
      const depots = [];
      await pont.ecouterDepot((d) => depots.push(d));
      window.__depots = depots;
      return [
        await pont.message('Supprimer ?', { titre: 'VANTREL', genre: 'avertissement', boutons: ['Supprimer', 'Annuler'] }),
        await pont.ouvrir({ filtres: [{ nom: 'Documents', extensions: ['txt', 'docx', 'pdf'] }] }),
        await pont.enregistrer({ cheminDefaut: 'conversation.pdf' }),
      ];
    });
    assert.deepEqual(issue, ['Supprimer', '/tmp/compte-rendu.docx', null]);
    const args = Object.fromEntries(
      s.harnais.appels.filter((a) => a.commande.startsWith('_dialogue')).map((a) => [a.commande, a.arguments]),
    );
    assert.deepEqual(args, {
      _dialogue_message: { titre: 'VANTREL', message: 'Supprimer ?', genre: 'avertissement', boutons: ['Supprimer', 'Annuler'] },
      _dialogue_ouvrir: { titre: null, filtres: [{ nom: 'Documents', extensions: ['txt', 'docx', 'pdf'] }] },
      _dialogue_enregistrer: { titre: null, chemin_defaut: 'conversation.pdf', filtres: [] },
    });
    s.harnais.pousser({ evenement: '_depot', donnees: { type: 'drop', chemins: ['/tmp/a.pdf'] } });
    await s.page.waitForFunction(() => window.__depots.length === 1);
    assert.deepEqual(await s.page.evaluate(() => window.__depots), [{ type: 'drop', chemins: ['/tmp/a.pdf'] }]);
  });

  test('malformed envelopes get status 400 and no call', async () => {
    const avant = s.harnais.appels.length;
    const statuts = await s.page.evaluate(async () => {
      const envoyer = (corps) => fetch('http://ipc.localhost/echo', { method: 'POST', body: corps }).then((r) => r.status);
      return [await envoyer('pas du json'), await envoyer('{"arguments":{}}'), await envoyer('{"id":1.5}'), await envoyer('{"id":-1}')];
    });
    assert.deepEqual(statuts, [400, 400, 400, 400]);
    assert.equal(s.harnais.appels.length, avant);
  });
});

describe('reel, through a driver process', () => {
  let s;
  before(async () => {
    const pilote = fileURLToPath(new URL('./pilote-factice.mjs', import.meta.url));
    s = await ouvrir({ mode: 'reel', pilote: { commande: process.execPath, args: [pilote] } });
    await ouvrirGalerie(s);
  });
  after(() => s?.fin());

  test('calls, channel messages and events are relayed both ways', async () => {
    const issue = await dansLaPage(s, async (pont) => {
      const recus = [];
      const etats = [];
      await pont.listen('etat-moteur', (d) => etats.push(d.statut));
      const canal = new pont.Canal((m) => recus.push(m.n));
      const reponse = await pont.invoke('progression', { canal });
      const inconnue = await pont.invoke('nulle_part').catch((e) => e);
      return { recus, reponse, inconnue, etats };
    });
    assert.deepEqual(issue, { recus: [1, 2, 3], reponse: 'fini', inconnue: 'Command nulle_part not found', etats: ['pret'] });
  });

  test('a queued dialog answer and a drop reach the page', async () => {
    s.harnais.envoyerPilote({ reponse_dialogue: '/tmp/choisi.txt' });
    const choix = await dansLaPage(s, async (pont) => {
      window.__depots = [];
      await pont.ecouterDepot((d) => window.__depots.push(d.type));
      return [await pont.ouvrir(), await pont.ouvrir()];
    });
    assert.deepEqual(choix, ['/tmp/choisi.txt', null]);
    s.harnais.envoyerPilote({ depot: ['/tmp/a.txt'] });
    await s.page.waitForFunction(() => window.__depots.length === 2);
    assert.deepEqual(await s.page.evaluate(() => window.__depots), ['enter', 'drop']);
  });

  test('the driver dying mid-call rejects every pending call, and later ones', async () => {
    const issue = await dansLaPage(s, async (pont) => {
      const raison = (p) => p.then((v) => ['résolu', v], (e) => ['rejeté', typeof e]);
      const lent = raison(pont.invoke('lent'));
      const arret = raison(pont.invoke('arret'));
      const apres = await Promise.all([lent, arret]);
      return [...apres, await raison(pont.invoke('echo', {}))];
    });
    assert.deepEqual(issue, [
      ['rejeté', 'string'],
      ['rejeté', 'string'],
      ['rejeté', 'string'],
    ]);
  });
});

// The real driver, named by VANTREL_PILOTE (for example build/asan/apps/vantrel/vantrel-pilote): its
// answers must keep the keys the fixtures were recorded with.
const vraiPilote = process.env.VANTREL_PILOTE;
const raisonSaut = !vraiPilote
  ? 'VANTREL_PILOTE non défini : vérification des fixtures contre le vrai pilote sautée'
  : !existsSync(vraiPilote)
    ? `pilote absent (${vraiPilote}) : vérification des fixtures sautée`
    : false;
describe('reel, the built driver', { skip: raisonSaut }, () => {
  test('fixtures keep the keys of the real answers', async () => {
    const { verifierFixtures } = await import('../harnais/verifier-fixtures.mjs');
    assert.deepEqual(await verifierFixtures(vraiPilote), []);
  });

  test('the page reaches it through the harness', async () => {
    const s = await ouvrir({ mode: 'reel', pilote: { commande: vraiPilote } });
    try {
      await ouvrirGalerie(s);
      s.harnais.envoyerPilote({ reponse_dialogue: 'Annuler' });
      const issue = await dansLaPage(s, async (pont) => [
        (await pont.invoke('etat_moteur')).version,
        await pont.invoke('commande_absente').catch((e) => e),
        await pont.message('Quitter ?', { boutons: ['Quitter', 'Annuler'] }),
      ]);
      assert.deepEqual(issue, ['0.1.1', 'Command commande_absente not found', 'Annuler']);
    } finally {
      await s.fin();
    }
  });
});
