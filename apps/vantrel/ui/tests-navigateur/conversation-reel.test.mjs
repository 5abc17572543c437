// The conversation against the real command driver (VANTREL_PILOTE) and a loopback gateway: ask with
// the French sample attached, confirm, the streamed answer shows clear values while only placeholders
// left; the sending journal holds the row; after a reload the stored conversation reads the same.
// The driver is aimed at the loopback gateway with its --passerelle option (plain http to a loopback
// host only).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { maisonPrivee } from '../harnais/serveur.mjs';
import { ouvrir } from './outils.mjs';
import { appelPage, attendreAppels, ouvrirAccueil } from './aides.mjs';
import { demarrerPasserelle } from './passerelle-factice.mjs';
import { ecartsDeForme } from '../harnais/formes.mjs';
import { envoi as envoiFixture, ouverture } from '../harnais/scenarios/conversation.mjs';

const vraiPilote = process.env.VANTREL_PILOTE;
// A home of its own for the conversation's driver.
const maison = vraiPilote ? mkdtempSync(join(tmpdir(), 'vantrel-conversation-')) : '';
const environnement = vraiPilote ? maisonPrivee(maison) : {};

const raisonSaut = !vraiPilote
  ? 'VANTREL_PILOTE non défini : conversation réelle sautée'
  : !existsSync(vraiPilote)
    ? `pilote absent (${vraiPilote}) : conversation réelle sautée`
    : false;
if (raisonSaut && maison) rmSync(maison, { recursive: true, force: true });

const exemple = fileURLToPath(new URL('../../exemples/compte-rendu.txt', import.meta.url));
const question = 'Quelles aides pour Julien Marchand, suivi au CCAS ?';

describe('reel, a conversation through the loopback gateway', { skip: raisonSaut }, () => {
  let s;
  let passerelle;
  before(async () => {
    passerelle = await demarrerPasserelle();
    s = await ouvrir({
      mode: 'reel',
      pilote: { commande: vraiPilote, args: ['--passerelle', passerelle.adresse], env: environnement },
    });
    s.page.setDefaultTimeout(30_000);
    s.page.on('response', async (r) => {
      const commande = decodeURIComponent(new URL(r.url()).pathname.slice(1));
      if (commande in reponses) reponses[commande].push(await r.json().catch(() => null));
    });
  });
  /** The driver's answers as the page received them, by command. */
  const reponses = { assistant_envoyer: [], conversation_ouvrir: [] };
  after(async () => {
    await s?.fin();
    await passerelle?.fermer();
    rmSync(maison, { recursive: true, force: true });
  });

  test('ask with the sample attached, confirm, clear values shown, journal row, same text after a reload', async () => {
    await ouvrirAccueil(s);
    await s.page.getByText('Traitement sur votre ordinateur').waitFor();
    await s.page.getByTestId('action-interroger').click();
    const composer = s.page.getByRole('textbox', { name: 'Posez votre question métier…' });
    await composer.waitFor();
    s.harnais.envoyerPilote({ reponse_dialogue: exemple });
    await s.page.getByRole('button', { name: 'Joindre une pièce jointe' }).click();
    await s.page.getByText('compte-rendu.txt').waitFor();
    await composer.fill(question);
    await composer.press('Enter');
    await s.page.getByRole('button', { name: "Confirmer l'envoi" }).click();
    await s.page.waitForFunction(() => !document.querySelector('[data-testid="curseur"]') && document.querySelector('[data-testid="message-reponse"]'));
    const reponse = s.page.getByTestId('message-reponse').getByTestId('markdown');
    const lu = await reponse.innerText();
    assert.match(lu, /Julien Marchand/);
    assert.doesNotMatch(lu, /<PER_\d+>/);
    // only placeholders left the machine
    const envoi = passerelle.recues.find((r) => r.cible === '/ask/stream');
    assert.ok(envoi);
    assert.doesNotMatch(envoi.corps, /Julien Marchand/);
    assert.match(JSON.parse(envoi.corps).query, /<PER_1>/);
    // the journal holds the row
    const journal = await appelPage(s, 'journal_envois');
    assert.ok(Array.isArray(journal.ok) && journal.ok.some((l) => l.statut === 'réponse reçue'), JSON.stringify(journal));
    await attendreAppels(s, 'conversations_lister', 2);
    // reopened after a reload, the same text
    await ouvrirAccueil(s);
    await s.page.getByRole('button', { name: 'Historique' }).click();
    await s.page.getByTestId('liste-conversations').getByText(/Quelles aides pour Julien Marchand/).click();
    await s.page.getByTestId('message-reponse').waitFor();
    assert.equal(await s.page.getByTestId('message-reponse').getByTestId('markdown').innerText(), lu);
    // the scenario's fixtures keep the keys of these real answers
    assert.deepEqual(ecartsDeForme(envoiFixture.reponse, { ok: reponses.assistant_envoyer[0]?.ok }, 'assistant_envoyer'), []);
    assert.deepEqual(ecartsDeForme(ouverture.reponse, { ok: reponses.conversation_ouvrir.at(-1)?.ok }, 'conversation_ouvrir'), []);
  });
});
