import { describe, expect, test } from 'vitest';
import preparation from '../../harnais/fixtures/assistant_preparer.json';
import departement from '../../tests/fixtures/stats/departement.json';
import type { Apercu, UserMessage } from '../apercu/records';
import type { AnswerMessage } from '../reponse/messages';
import { messagesStockes, noticeIndisponible, TurnController } from './controleur';
import { readDossier, showsDossier } from './dossier';

const apercu = preparation.reponse.ok as unknown as Apercu;
const question = preparation.arguments.question;

interface Attente {
  commande: string;
  args: Record<string, unknown>;
  ok: (v: unknown) => void;
  echec: (e: unknown) => void;
}

/** A controller whose commands wait until the test answers them, and whose channels the test feeds. */
function banc() {
  const appels: Attente[] = [];
  const canaux = new Map<number, (m: unknown) => void>();
  let n = 0;
  const ctl = new TurnController({
    appeler: (commande, args) =>
      new Promise((ok, echec) => appels.push({ commande, args: args as Record<string, unknown>, ok, echec })),
    canal: (recevoir) => {
      canaux.set(++n, recevoir);
      return { __canal: n };
    },
    uuid: () => `tour-${++n}`,
  });
  const journal: string[] = [];
  ctl.rappels = { onConversation: (id) => journal.push(`conversation ${id}`), onTourTermine: () => journal.push('tour terminé') };
  const de = (commande: string) => appels.filter((a) => a.commande === commande);
  const dernier = (commande: string) => {
    const a = de(commande).at(-1);
    if (!a) throw new Error(`${commande} jamais appelé`);
    return a;
  };
  const vider = () => new Promise((ok) => setTimeout(ok, 0));
  const emettre = (message: unknown) => {
    const c = dernier('assistant_envoyer').args.canal as { __canal: number };
    canaux.get(c.__canal)!(message);
  };
  const reponse = () => ctl.state.messages.find((m): m is AnswerMessage => m.role === 'assistant' && !m.id.startsWith('m'));
  const utilisateur = () => ctl.state.messages.find((m): m is UserMessage => m.role === 'user');
  /** Asks the fixture's question and answers its preparation. */
  const preparer = async (a: unknown = apercu) => {
    ctl.send(`  ${question}  `);
    dernier('assistant_preparer').ok(a);
    await vider();
  };
  return { ctl, appels, de, dernier, vider, emettre, reponse, utilisateur, journal, preparer };
}

const vueValide = departement;

describe('a turn', () => {
  test('asking: trimmed question, preparation arguments, the preview awaits confirmation', async () => {
    const b = banc();
    expect(b.ctl.send('   ')).toBe(false);
    expect(b.appels).toHaveLength(0);
    expect(b.ctl.send(`  ${question}\n`, ['/tmp/a.txt', '/tmp/b.txt'])).toBe(true);
    expect(b.ctl.send('une autre')).toBe(false);
    expect(b.ctl.state.busy).toBe(true);
    expect(b.utilisateur()).toMatchObject({ content: question, pseudoPending: true, awaitingConfirm: false, pseudo: null });
    expect(b.dernier('assistant_preparer').args).toEqual({ conversation: null, question, pieces: ['/tmp/a.txt'] });
    b.dernier('assistant_preparer').ok(apercu);
    await b.vider();
    expect(b.utilisateur()).toMatchObject({ pseudoPending: false, awaitingConfirm: true });
    expect(b.utilisateur()!.pseudo).toMatchObject({ applied: true, total: 4, en_clair: [] });
    expect(b.ctl.state.correspondance).toEqual(apercu.correspondance);
    expect(b.de('assistant_preparer')).toHaveLength(1);
  });

  // Scripted streams: the events in order, how `assistant_envoyer` ends, what the answer shows.
  const stats = { nom: 'stats', donnees: { view: vueValide } };
  test.each<[string, unknown[], { ok: unknown } | { erreur: string }, Partial<AnswerMessage>]>([
    [
      'progress then tokens, stored',
      [
        { nom: 'progress', donnees: { message: 'Recherche des textes' } },
        { nom: 'token', donnees: { content: 'Bonjour ' } },
        { nom: 'token', donnees: { content: '<PER_1>' } },
        { nom: 'final', donnees: { state: {} } },
      ],
      { ok: { conversation: 'c1', enregistre: true, etat: null } },
      { progress: 'Recherche des textes', content: 'Bonjour <PER_1>', done: true },
    ],
    [
      'a number as content appends its text; absent content and progress message',
      [
        { nom: 'token', donnees: { content: 42 } },
        { nom: 'token', donnees: {} },
        { nom: 'token', donnees: null },
        { nom: 'progress' },
        { nom: 'final' },
      ],
      { ok: { conversation: 'c1', enregistre: true, etat: null } },
      { content: '42', progress: '' },
    ],
    [
      'sources then sources not a list; qualified themes, then not a list',
      [
        { nom: 'sources', donnees: { items: [{ document_id: 'd1' }] } },
        { nom: 'qualified', donnees: { themes: ['logement', 3] } },
        { nom: 'sources', donnees: { items: 'x' } },
        { nom: 'final' },
      ],
      { ok: { conversation: 'c1', enregistre: true, etat: null } },
      { sources: [], themes: ['logement'] },
    ],
    [
      'donnees null, a text or a list count as an empty object',
      [
        { nom: 'progress', donnees: { message: 'Étape' } },
        { nom: 'progress', donnees: 'Recherche' },
        { nom: 'token', donnees: ['a'] },
        { nom: 'token', donnees: 'texte' },
        { nom: 'sources', donnees: null },
        { nom: 'final', donnees: [] },
      ],
      { ok: { conversation: 'c1', enregistre: true, etat: null } },
      { progress: '', content: '', sources: [] },
    ],
    [
      'qualified not a list empties the themes',
      [{ nom: 'qualified', donnees: { themes: ['a'] } }, { nom: 'qualified', donnees: { themes: null } }, { nom: 'final' }],
      { ok: { conversation: 'c1', enregistre: true, etat: null } },
      { themes: [] },
    ],
    [
      'an invalid stats view after a valid one changes nothing',
      [stats, { nom: 'stats', donnees: { view: { schema_version: 'autre' } } }, { nom: 'stats', donnees: 'x' }, { nom: 'final' }],
      { ok: { conversation: 'c1', enregistre: true, etat: null } },
      { stats: vueValide as unknown as AnswerMessage['stats'] },
    ],
    [
      'an error event appends the notice at once; later events are ignored',
      [{ nom: 'token', donnees: { content: 'Début' } }, { nom: 'error', donnees: { message: 'refus' } }, { nom: 'token', donnees: { content: ' suite' } }],
      { ok: { conversation: 'c1', enregistre: false, etat: null } },
      { content: `Début${noticeIndisponible}`, done: true },
    ],
    [
      'an unknown name, or no name, does nothing',
      [{ nom: 'inconnu', donnees: { content: 'x' } }, { donnees: { content: 'y' } }, 'texte', null, { nom: 'token', donnees: { content: 'ok' } }, { nom: 'final' }],
      { ok: { conversation: 'c1', enregistre: true, etat: null } },
      { content: 'ok' },
    ],
    [
      'not stored, neither final nor error: the notice is appended',
      [{ nom: 'token', donnees: { content: 'Partiel' } }],
      { ok: { conversation: 'c1', enregistre: false, etat: null } },
      { content: `Partiel${noticeIndisponible}`, done: true },
    ],
    [
      'not stored after a final event: no notice',
      [{ nom: 'token', donnees: { content: 'Tout' } }, { nom: 'final' }],
      { ok: { conversation: 'c1', enregistre: false, etat: null } },
      { content: 'Tout', done: true },
    ],
    [
      'assistant_envoyer rejected: the text so far and the notice, not the failure text',
      [{ nom: 'token', donnees: { content: 'Avant' } }],
      { erreur: 'réseau : connexion refusée' },
      { content: `Avant${noticeIndisponible}`, done: true },
    ],
  ])('%s', async (_cas, evenements, issue, attendu) => {
    const b = banc();
    await b.preparer();
    b.ctl.confirm();
    expect(b.reponse()).toMatchObject({ id: `${b.utilisateur()!.id}:answer`, content: '', done: false });
    for (const e of evenements) b.emettre(e);
    const envoi = b.dernier('assistant_envoyer');
    expect(envoi.args).toMatchObject({ operation: apercu.operation });
    if ('ok' in issue) envoi.ok(issue.ok);
    else envoi.echec(issue.erreur);
    await b.vider();
    expect(b.reponse()).toMatchObject({ done: true, ...attendu });
    expect(b.ctl.state.busy).toBe(false);
    expect(b.journal.at(-1)).toBe('tour terminé');
  });

  test('a 1 MB answer in 50,000 tokens comes out whole', async () => {
    const b = banc();
    await b.preparer();
    b.ctl.confirm();
    const morceau = 'é'.repeat(9) + '<PER_1> ' + 'x'.repeat(3);
    for (let i = 0; i < 50_000; i++) b.emettre({ nom: 'token', donnees: { content: morceau } });
    b.emettre({ nom: 'final' });
    b.dernier('assistant_envoyer').ok({ conversation: 'c1', enregistre: true, etat: null });
    await b.vider();
    expect(b.reponse()!.content.length).toBe(morceau.length * 50_000);
    expect(b.reponse()!.content.startsWith(morceau + morceau)).toBe(true);
  });

  test('confirm twice sends once; clear values left block confirming', async () => {
    const b = banc();
    await b.preparer();
    b.ctl.confirm();
    b.ctl.confirm();
    expect(b.de('assistant_envoyer')).toHaveLength(1);

    const c = banc();
    await c.preparer({ ...apercu, en_clair: ['Fontaine'] });
    c.ctl.confirm();
    expect(c.de('assistant_envoyer')).toHaveLength(0);
    expect(c.utilisateur()!.awaitingConfirm).toBe(true);
  });

  test('a failed preparation: its text in the record; retry prepares again; nothing sent', async () => {
    const b = banc();
    b.ctl.send(question);
    b.dernier('assistant_preparer').echec('Le moteur se prépare, encore quelques secondes.');
    await b.vider();
    expect(b.utilisateur()!.pseudo).toEqual({
      applied: false,
      entities: [],
      total: 0,
      attachments: [],
      en_clair: [],
      erreur: 'Le moteur se prépare, encore quelques secondes.',
    });
    b.ctl.confirm();
    expect(b.de('assistant_envoyer')).toHaveLength(0);
    b.ctl.retryProtection();
    expect(b.utilisateur()).toMatchObject({ pseudoPending: true, awaitingConfirm: false, pseudo: null });
    expect(b.de('assistant_preparer')).toHaveLength(2);
    b.dernier('assistant_preparer').ok(apercu);
    await b.vider();
    expect(b.utilisateur()!.pseudo!.applied).toBe(true);
  });

  test('"Modifier" abandons the operation, removes the message and gives the trimmed question back', async () => {
    const b = banc();
    await b.preparer();
    expect(b.ctl.cancelPending()).toBe(question);
    expect(b.dernier('assistant_abandonner').args).toEqual({ operation: apercu.operation });
    expect(b.ctl.state.messages).toEqual([]);
    expect(b.ctl.state.busy).toBe(false);
    expect(b.ctl.cancelPending()).toBeNull();
  });

  test('the stored turn names the conversation: title from the protected question, no reopening', async () => {
    const b = banc();
    await b.preparer();
    b.ctl.confirm();
    b.emettre({ nom: 'final' });
    b.dernier('assistant_envoyer').ok({ conversation: 'c1', enregistre: true, etat: { tours: 1, faits: ['a'] } });
    await b.vider();
    expect(b.ctl.state.titre).toBe(apercu.question.texte_protege);
    expect(b.ctl.state.dossier).toMatchObject({ tours: 1, faits: ['a'] });
    expect(b.journal).toEqual(['conversation c1', 'tour terminé']);
    // the shell then opens it: nothing is read again, the messages stay
    const messages = b.ctl.state.messages;
    b.ctl.ouvrir('c1');
    expect(b.de('conversation_ouvrir')).toHaveLength(0);
    expect(b.ctl.state.messages).toBe(messages);
    // the next question belongs to that conversation
    b.ctl.send('Et ensuite ?');
    expect(b.dernier('assistant_preparer').args.conversation).toBe('c1');
  });

  test('switching conversation during preparation abandons the late preview and leaves the screen alone', async () => {
    const b = banc();
    b.ctl.send(question);
    b.ctl.ouvrir('autre');
    expect(b.ctl.state.busy).toBe(false);
    b.dernier('conversation_ouvrir').ok({ titre: 'Autre', messages: [], correspondance: [], etat: null });
    await b.vider();
    b.dernier('assistant_preparer').ok(apercu);
    await b.vider();
    expect(b.dernier('assistant_abandonner').args).toEqual({ operation: apercu.operation });
    expect(b.ctl.state.messages).toEqual([]);
    expect(b.ctl.state.correspondance).toEqual([]);
    expect(b.ctl.state.titre).toBe('Autre');
  });

  test('switching while the answer streams ignores the rest and still refreshes the list', async () => {
    const b = banc();
    await b.preparer();
    b.ctl.confirm();
    b.emettre({ nom: 'token', donnees: { content: 'Début' } });
    b.ctl.ouvrir(null);
    expect(b.ctl.state.messages).toEqual([]);
    b.emettre({ nom: 'token', donnees: { content: 'suite' } });
    b.dernier('assistant_envoyer').ok({ conversation: 'c1', enregistre: true, etat: { tours: 9, faits: ['x'] } });
    await b.vider();
    expect(b.ctl.state).toMatchObject({ messages: [], busy: false, dossier: null, titre: null });
    expect(b.journal).toEqual(['tour terminé']);
    // a new question may start at once
    expect(b.ctl.send('Nouvelle')).toBe(true);
  });

  test('leaving the screen mid-stream: nothing more is shown or named, the list is still refreshed', async () => {
    const b = banc();
    await b.preparer();
    b.ctl.confirm();
    b.ctl.quitter();
    b.emettre({ nom: 'token', donnees: { content: 'tard' } });
    b.dernier('assistant_envoyer').ok({ conversation: 'c1', enregistre: true, etat: null });
    await b.vider();
    expect(b.journal).toEqual(['tour terminé']);
    expect(b.reponse()!.content).toBe('');
  });

  test('a preview awaiting confirmation is abandoned when another conversation opens', async () => {
    const b = banc();
    await b.preparer();
    b.ctl.ouvrir(null);
    expect(b.dernier('assistant_abandonner').args).toEqual({ operation: apercu.operation });
    b.ctl.confirm();
    expect(b.de('assistant_envoyer')).toHaveLength(0);
  });
});

describe('opening and facts', () => {
  const stockee = {
    titre: 'Suivi de Claire Fontaine',
    messages: [
      {
        id: 7,
        role: 'user',
        texte: 'Mme <PER_1> et &lt;PER_9&gt;',
        complement: { pieces: [{ nom: 'note.docx', envoye: 'document-1.docx', texte: 'Note sur <PER_1>' }] },
        horodatage: 1,
      },
      {
        id: 8,
        role: 'assistant',
        texte: 'Réponse pour <PER_1>',
        complement: { sources: [{ title: 'T' }], themes: ['aide', 2], stats: { view: vueValide } },
        horodatage: 2,
      },
      { id: 9, role: 'assistant', texte: 'Sans complément', complement: null, horodatage: 3 },
    ],
    correspondance: [['Claire Fontaine', '<PER_1>']],
    etat: { tours: 5, faits: ['vit seule'], v: 2, autre: { x: 1 } },
  };

  test('a stored conversation: its records, values restored in questions, answers kept as stored', async () => {
    const b = banc();
    b.ctl.ouvrir('c9');
    expect(b.dernier('conversation_ouvrir').args).toEqual({ id: 'c9' });
    b.dernier('conversation_ouvrir').ok(stockee);
    await b.vider();
    const [q, r, r2] = b.ctl.state.messages;
    expect(q).toMatchObject({ id: 'm7', role: 'user', content: 'Mme Claire Fontaine et &lt;PER_9&gt;' });
    expect((q as UserMessage).pseudo).toMatchObject({
      applied: true,
      total: 1,
      entities: [{ text: 'Claire Fontaine', label: 'PER', start: 4, end: 19, pseudo: '<PER_1>' }],
      attachments: [{ filename: 'note.docx', original_text: 'Note sur Claire Fontaine', total: 1 }],
    });
    expect(r).toMatchObject({ id: 'm8', content: 'Réponse pour <PER_1>', sources: [{ title: 'T' }], themes: ['aide'], done: true });
    expect((r as AnswerMessage).stats).not.toBeNull();
    expect(r2).toMatchObject({ id: 'm9', sources: [], themes: [], stats: null, done: true });
    expect(b.ctl.state).toMatchObject({ titre: 'Suivi de Claire Fontaine', correspondance: stockee.correspondance });
    expect(showsDossier(b.ctl.state.dossier)).toBe(true);
  });

  test('a late opening answer for a conversation left meanwhile is ignored; a failure changes nothing', async () => {
    const b = banc();
    b.ctl.ouvrir('c9');
    b.ctl.ouvrir('c10');
    b.de('conversation_ouvrir')[0]!.ok(stockee);
    await b.vider();
    expect(b.ctl.state.messages).toEqual([]);
    b.dernier('conversation_ouvrir').echec('conversation introuvable');
    await b.vider();
    expect(b.ctl.state.messages).toEqual([]);
  });

  test('forgetting a fact: the new state; null gives no record; without a conversation nothing is called', async () => {
    const b = banc();
    b.ctl.forgetFait(0);
    expect(b.de('conversation_oublier_fait')).toHaveLength(0);
    b.ctl.ouvrir('c9');
    b.dernier('conversation_ouvrir').ok(stockee);
    await b.vider();
    b.ctl.forgetFait(0);
    expect(b.dernier('conversation_oublier_fait').args).toEqual({ id: 'c9', index: 0 });
    b.dernier('conversation_oublier_fait').ok({ tours: 5, faits: [] });
    await b.vider();
    expect(b.ctl.state.dossier).toMatchObject({ faits: [] });
    expect(showsDossier(b.ctl.state.dossier)).toBe(false);
    b.ctl.forgetFait(0);
    b.dernier('conversation_oublier_fait').echec('base locale : verrou');
    await b.vider();
    expect(b.ctl.state.dossier).toMatchObject({ faits: [] });
    b.ctl.forgetFait(0);
    b.dernier('conversation_oublier_fait').ok(null);
    await b.vider();
    expect(b.ctl.state.dossier).toBeNull();
  });

  test('messagesStockes survives malformed stored data', () => {
    expect(messagesStockes('x', [])).toEqual([]);
    expect(messagesStockes([null, 3, { id: 1, role: 'user', texte: 5, complement: { pieces: 'x' } }], [])).toMatchObject([
      { id: 'm1', content: '', pseudo: { entities: [], attachments: [] } },
    ]);
  });
});

describe('readDossier and showsDossier', () => {
  test.each<[string, unknown, Record<string, unknown> | null]>([
    ['null', null, null],
    ['a list', [], null],
    ['a text', 'x', null],
    ['a number in faits', { faits: ['a', 1] }, null],
    ['themes not a list', { themes: 'a' }, null],
    ['sources null', { sources: null }, null],
    ['empty object: defaults', {}, { faits: [], themes: [], sources: [], tours: 0, nouveaux_sujets: 0, sujets_varies: false, v: 1 }],
    [
      'members kept or defaulted',
      { faits: ['a'], tours: '6', nouveaux_sujets: 2, sujets_varies: 'true', v: 3, autre: [1] },
      { faits: ['a'], themes: [], sources: [], tours: 0, nouveaux_sujets: 2, sujets_varies: false, v: 3, autre: [1] },
    ],
  ])('%s', (_cas, etat, attendu) => {
    expect(readDossier(etat)).toEqual(attendu);
  });

  test.each<[unknown, boolean]>([
    [{ tours: 4, faits: ['a'] }, false],
    [{ tours: 5, faits: ['a'] }, true],
    [{ tours: 5, faits: [] }, false],
    [{ tours: 5, faits: [], sujets_varies: true }, true],
    [{ tours: 9, faits: [3] }, false],
  ])('showsDossier %j → %s', (etat, attendu) => {
    expect(showsDossier(readDossier(etat))).toBe(attendu);
  });
});
