// The conversation PDF rendered in Chromium by the built module, then read with poppler (pdffonts,
// pdfinfo, pdftotext, pdftoppm); and the export's loading, dialog and writing through the gallery.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { dist, ouvrir, ouvrirGalerie } from './outils.mjs';
import { appelsDe, attendreAppels, ouvrirAccueil, scenarioAvec } from './aides.mjs';
import { scenarioConversation } from '../harnais/scenarios/conversation.mjs';
import { siteEditeur } from '../outils/site-editeur.mjs';

const captures = fileURLToPath(new URL('../captures', import.meta.url));
const vue = (nom) => JSON.parse(readFileSync(new URL(`../tests/fixtures/stats/${nom}.json`, import.meta.url), 'utf8'));
const hote = new URL(siteEditeur).host;
const chunk = () => '/assets/' + readdirSync(join(dist, 'assets')).find((f) => /^ConversationPdf-.*\.js$/.test(f));
const quand = [2026, 11, 16, 10, 5];

const dossier = mkdtempSync(join(tmpdir(), 'vantrel-pdf-'));
process.on('exit', () => rmSync(dossier, { recursive: true, force: true }));
let numero = 0;
const outil = (nom, args) => execFileSync(nom, args, { encoding: 'utf8' });

/** Words of `pdftotext -bbox`, by page: {texte, x, y, yMax}. */
function mots(fichier) {
  return outil('pdftotext', ['-bbox', fichier, '-'])
    .split('<page ')
    .slice(1)
    .map((page) =>
      [...page.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
        texte: m[4].replaceAll('&amp;', '&').replaceAll('&lt;', '<').replaceAll('&gt;', '>').replaceAll('&quot;', '"'),
        x: Number(m[1]),
        y: Number(m[2]),
        yMax: Number(m[3]),
      })),
    );
}

/** Fonts of `pdffonts`: {nom, type, emb, sub, uni}. */
function polices(fichier) {
  return outil('pdffonts', [fichier])
    .split('\n')
    .slice(2)
    .filter(Boolean)
    .map((l) => {
      const c = l.trim().split(/\s+/);
      const n = c.length;
      return { nom: c[0], type: c.slice(1, n - 6).join(' '), emb: c[n - 5], sub: c[n - 4], uni: c[n - 3] };
    });
}

const infos = (fichier) =>
  Object.fromEntries(
    outil('pdfinfo', [fichier])
      .split('\n')
      .filter(Boolean)
      .map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 1).trim()]),
  );

const remplissage = (k) => Array.from({ length: k }, (_, i) => `Ligne de remplissage ${i}.`).join('\n\n');
const tableau = '| Dispositif | Public | Montant |\n|---|---|--:|\n' + Array.from({ length: 6 }, (_, i) => `| Aide ${i} | Personnes âgées | ${i * 110} € |`).join('\n');

/** A conversation of three pages: a table, code, a position, a series and a portrait. */
const troisPages = [
  { id: 'q1', role: 'user', content: 'Quelle est la situation de la Somme pour l’APA à domicile ?' },
  {
    id: 'r1',
    role: 'assistant',
    content:
      '## Repères\n\nL’Œuvre « sociale » d’aujourd’hui : ✅ dossier complet ⇒ instruction, hausse ↗.\n\n' +
      `${tableau}\n\n\`\`\`\nbareme(2026) = 0.9 * plafond\n\`\`\`\n\nVoir le [guide officiel](https://exemple.fr/guide) ou [ce lien](javascript:alert(1)).`,
    themes: ['APA', 'Domicile'],
    sources: [
      { document_id: 'g', title: 'Guide de l’APA', snippet: '## Le plan d’aide **détaille** les besoins.', doc_type: 'guide' },
      { document_id: 'g', snippet: 'Deuxième extrait.' },
      { document_id: 'g', snippet: 'Troisième extrait, non montré.' },
    ],
    stats: vue('position'),
  },
  { id: 'q2', role: 'user', content: 'Et la série des bénéficiaires ?' },
  { id: 'r2', role: 'assistant', content: 'Voici la série.', stats: vue('series') },
  { id: 'r3', role: 'assistant', content: '', stats: vue('portrait') },
];

describe('the conversation PDF, rendered in Chromium', () => {
  let s;
  before(async () => {
    mkdirSync(captures, { recursive: true });
    s = await ouvrir({ scenario: scenarioAvec() });
    s.page.setDefaultTimeout(30_000);
    await ouvrirAccueil(s);
  });
  after(() => s?.fin());

  /** Renders the messages with the built module; gives the file written under the temporary folder. */
  async function rendre(messages, options = {}) {
    const octets = await s.page.evaluate(
      async ([url, m, d, o]) => {
        const { renderConversationPdf } = await import(url);
        const blob = await renderConversationPdf(m, new Date(...d), o);
        return blob.type === 'application/pdf' ? Array.from(new Uint8Array(await blob.arrayBuffer())) : null;
      },
      [chunk(), messages, quand, options],
    );
    assert.ok(octets, 'a blob of type application/pdf');
    const fichier = join(dossier, `essai-${++numero}.pdf`);
    writeFileSync(fichier, Buffer.from(octets));
    return fichier;
  }

  let troisFichier;
  test('a three-page conversation: properties, page size, fonts', async () => {
    troisFichier = await rendre(troisPages);
    const i = infos(troisFichier);
    assert.equal(i.Title, 'VANTREL — Conversation du 16 décembre 2026');
    assert.equal(i.Author, 'VANTREL');
    assert.equal(i.Creator, `VANTREL · ${hote}`);
    assert.equal(i.Producer, 'VANTREL');
    assert.match(i['Page size'], /^595\.28 x 841\.89 pts/);
    const p = polices(troisFichier);
    for (const nom of ['PublicSans-Regular', 'PublicSans-SemiBold', 'Spectral-SemiBold', 'Spectral-Regular']) {
      const f = p.find((x) => x.nom.endsWith(`+${nom}`));
      assert.ok(f, `${nom} : ${p.map((x) => x.nom).join(', ')}`);
      assert.deepEqual([f.type, f.emb, f.sub, f.uni], ['CID TrueType', 'yes', 'yes', 'yes'], nom);
    }
    assert.ok(p.some((x) => x.nom === 'Courier'), 'Courier for the code block');
  });

  test('running head from page 2 on, footer with page number and count', async () => {
    const pages = mots(troisFichier);
    assert.equal(pages.length, 3, `${pages.length} pages`);
    assert.deepEqual(pages[0].filter((m) => m.yMax < 54).map((m) => m.texte), [], 'nothing in the head band of page 1');
    for (const page of pages.slice(1)) {
      // Letter spacing makes pdftotext cut "VANTREL" into pieces: the band is read without spaces.
      const tete = page.filter((m) => m.yMax < 54).sort((a, b) => a.x - b.x).map((m) => m.texte).join('');
      assert.equal(tete, 'VANTRELConversationdu16décembre2026');
    }
    // pdftotext drops the narrow spaces of 7.5 pt text: the words are read one by one.
    const pied = pages[1].filter((m) => m.y > 800).sort((a, b) => a.x - b.x).map((m) => m.texte);
    assert.deepEqual(pied, [hote, '2', '/', '3']);
  });

  test('French typography, the clean-up and the snippets, as written', () => {
    const texte = outil('pdftotext', ['-layout', troisFichier, '-']);
    assert.ok(texte.includes('L’Œuvre « sociale » d’aujourd’hui :'), 'œ, « », ’');
    assert.ok(texte.includes('✓ dossier complet → instruction, hausse ↗.'), texte.slice(0, 600));
    assert.ok(!texte.includes('✅') && !texte.includes('⇒'));
    assert.ok(texte.replaceAll(' ', '').includes('SOURCESUTILISÉES·1'));
    assert.ok(texte.includes('3 extraits'));
    assert.ok(texte.includes('Le plan d’aide détaille les besoins.'));
    assert.ok(!texte.includes('Troisième extrait'));
    assert.ok(texte.replaceAll(' ', '').includes('REPÈRESSTATISTIQUES'));
  });

  test('an https link is an annotation, a refused one is not', async () => {
    const fichier = await rendre(troisPages.slice(0, 2), { compress: false });
    const brut = readFileSync(fichier, 'latin1');
    // One annotation per word of the link's text.
    const uris = [...brut.matchAll(/\/URI \(([^)]*)\)/g)].map((m) => m[1]);
    assert.deepEqual([...new Set(uris)], ['https://exemple.fr/guide']);
    assert.equal((brut.match(/\/Subtype \/Link/g) ?? []).length, uris.length);
    assert.doesNotMatch(brut, /javascript/);
  });

  test('no kept message: one page with title, footer and closing; no Courier without code', async () => {
    const fichier = await rendre([{ role: 'user', content: '  ' }, { role: 'assistant', content: '', stats: null }]);
    const pages = mots(fichier);
    assert.equal(pages.length, 1);
    const texte = pages[0].map((m) => m.texte).join(' ').replace('VA N T R E L', 'VANTREL');
    assert.match(texte, /^VANTREL Conversation exportée le 16 décembre 2026 à 10:05 Document produit par VANTREL/);
    assert.ok(texte.includes('vérifiez les sources avant toute décision importante.'));
    assert.ok(texte.endsWith(`${hote} 1 / 1`), texte);
    assert.ok(!polices(fichier).some((p) => p.nom === 'Courier'));
  });

  test('a question of 1,199 characters stays on one page where one of 1,200 splits', async () => {
    const question = (n) => 'mot '.repeat(400).slice(0, n - 1) + 'Z';
    const pagesDesMots = async (n) => {
      const f = await rendre([{ role: 'assistant', content: remplissage(20) }, { role: 'user', content: question(n) }]);
      return mots(f).map((p) => p.filter((m) => m.texte === 'mot').length);
    };
    const long = await pagesDesMots(1200);
    assert.ok(long.filter((n) => n > 0).length === 2, `1,200 characters split: ${long}`);
    const court = await pagesDesMots(1199);
    assert.equal(court.filter((n) => n > 0).length, 1, `1,199 characters whole: ${court}`);
  });

  test('the pages of a three-page conversation, for a person to look at', () => {
    for (const f of readdirSync(captures).filter((f) => f.startsWith('pdf-page-'))) rmSync(join(captures, f));
    outil('pdftoppm', ['-r', '80', '-png', troisFichier, join(captures, 'pdf-page')]);
    assert.equal(readdirSync(captures).filter((f) => f.startsWith('pdf-page-')).length, 3);
  });
});

describe('exporting from the page', () => {
  const ecrits = [];
  let reponseDialogue = '/tmp/conversation.pdf';
  let refus = null;
  const scenario = {
    commandes: {
      _dialogue_enregistrer: () => ({ ok: reponseDialogue }),
      ecrire_export: (args) => {
        ecrits.push(args);
        return refus ? { erreur: refus } : { ok: null };
      },
    },
  };
  let s;
  const demandes = [];
  before(async () => {
    s = await ouvrir({ scenario });
    s.page.setDefaultTimeout(30_000);
    s.page.on('request', (r) => demandes.push(new URL(r.url()).pathname));
    await ouvrirGalerie(s);
  });
  after(() => s?.fin());

  const exporter = (messages) =>
    s.page.evaluate((m) => window.__exporterPdf(m).then(() => 'ok', (e) => `échec : ${e instanceof Error ? e.message : e}`), messages);
  const module = () => demandes.filter((d) => /ConversationPdf-.*\.js$/.test(d));
  const policesDemandees = () => demandes.filter((d) => d.startsWith('/fonts/pdf/'));

  test('a cancelled dialog loads nothing and writes nothing', async () => {
    reponseDialogue = null;
    assert.equal(await exporter(troisPages), 'ok');
    assert.deepEqual(module(), [], 'no request for the module before an export goes on');
    assert.deepEqual(policesDemandees(), []);
    assert.equal(ecrits.length, 0);
    const dialogue = appelsDe(s, '_dialogue_enregistrer').at(-1).arguments;
    assert.match(dialogue.chemin_defaut, /^vantrel-conversation-\d{4}-\d{2}-\d{2}\.pdf$/);
    assert.deepEqual(dialogue.filtres, [{ nom: 'PDF', extensions: ['pdf'] }]);
  });

  test('two exports fetch the module once and the fonts once; the bytes are the PDF', async () => {
    reponseDialogue = '/tmp/conversation.pdf';
    assert.equal(await exporter(troisPages.slice(0, 2)), 'ok');
    assert.equal(await exporter([{ role: 'user', content: 'Deuxième export' }]), 'ok');
    assert.equal(module().length, 1);
    assert.equal(policesDemandees().length, 6, policesDemandees().join(', '));
    assert.equal(new Set(policesDemandees()).size, 6);
    assert.equal(ecrits.length, 2);
    const { chemin, octets } = ecrits[1];
    assert.equal(chemin, '/tmp/conversation.pdf');
    assert.ok(octets.every((o) => Number.isInteger(o) && o >= 0 && o <= 255));
    assert.equal(Buffer.from(octets.slice(0, 5)).toString('latin1'), '%PDF-');
    assert.equal(Buffer.from(octets.slice(-6)).toString('latin1').trim(), '%%EOF');
  });

  test('a refused ecrire_export reaches the caller with its text', async () => {
    refus = 'Export possible en .pdf seulement.';
    assert.equal(await exporter([{ role: 'user', content: 'Question' }]), 'échec : Export possible en .pdf seulement.');
    refus = null;
  });
});

describe("the conversation screen's export button", () => {
  let s;
  const ecrits = [];
  let refus = null;
  before(async () => {
    s = await ouvrir({
      scenario: scenarioConversation({
        commandes: {
          _dialogue_enregistrer: () => ({ ok: join(dossier, 'conversation.pdf') }),
          ecrire_export: (args) => {
            ecrits.push(args);
            return refus ? { erreur: refus } : { ok: null };
          },
        },
      }),
    });
    s.page.setDefaultTimeout(30_000);
    await ouvrirAccueil(s);
    await s.page.getByTestId('action-interroger').click();
    await s.page.getByTestId('liste-conversations').getByText('Projet personnalisé de Mme').click();
    await attendreAppels(s, 'conversation_ouvrir');
    await s.page.getByTestId('message-reponse').waitFor();
  });
  after(() => s?.fin());

  const bouton = () => s.page.getByRole('button', { name: 'Exporter en PDF' });

  test('a stored conversation is written with its values restored', async () => {
    await bouton().click();
    await attendreAppels(s, 'ecrire_export', 1, 30_000);
    const { chemin, octets } = ecrits[0];
    assert.equal(chemin, join(dossier, 'conversation.pdf'));
    writeFileSync(chemin, Buffer.from(octets));
    const texte = outil('pdftotext', [chemin, '-']);
    assert.ok(texte.includes('Claire Fontaine'), texte.slice(0, 400));
    assert.ok(!/<PER_1>|&lt;PER|<LOC_CITY_1>/.test(texte));
    assert.equal(infos(chemin).Producer, 'VANTREL');
    await s.page.waitForFunction(() => !document.querySelector('button[aria-label="Exporter en PDF"]')?.disabled);
  });

  test('a refused write logs "Export PDF impossible" and shows nothing', async () => {
    refus = 'Export possible en .pdf seulement.';
    const journal = [];
    s.page.on('console', (m) => journal.push([m.type(), m.text()]));
    const avant = await s.page.locator('main').innerText();
    await bouton().click();
    await attendreAppels(s, 'ecrire_export', 2, 30_000);
    await s.page.waitForFunction(() => !document.querySelector('button[aria-label="Exporter en PDF"]')?.disabled);
    assert.ok(journal.some(([type, texte]) => type === 'error' && texte.startsWith('Export PDF impossible')), JSON.stringify(journal));
    assert.equal(await s.page.getByRole('alert').count(), 0);
    assert.equal(appelsDe(s, '_dialogue_message').length, 0);
    assert.equal(await s.page.locator('main').innerText(), avant);
    refus = null;
  });
});

const vraiPilote = process.env.VANTREL_PILOTE;
const sautReel = !vraiPilote
  ? 'VANTREL_PILOTE non défini : export PDF contre le vrai pilote sauté'
  : !existsSync(vraiPilote)
    ? `pilote absent (${vraiPilote}) : export PDF sauté`
    : false;

describe('reel, the export written by the built driver', { skip: sautReel }, () => {
  let s;
  const cible = join(dossier, 'reel', 'conversation.pdf');
  before(async () => {
    mkdirSync(join(dossier, 'reel'), { recursive: true });
    s = await ouvrir({ mode: 'reel', pilote: { commande: vraiPilote } });
    s.page.setDefaultTimeout(60_000);
    await ouvrirGalerie(s);
  });
  after(() => s?.fin());

  test('the chosen path receives the PDF through the real ecrire_export', async () => {
    s.harnais.envoyerPilote({ reponse_dialogue: cible });
    const issue = await s.page.evaluate(
      (m) => window.__exporterPdf(m).then(() => 'ok', (e) => `échec : ${e instanceof Error ? e.message : e}`),
      troisPages,
    );
    assert.equal(issue, 'ok');
    assert.ok(existsSync(cible));
    const i = infos(cible);
    assert.equal(i.Producer, 'VANTREL');
    assert.equal(i.Pages, '3');
    assert.match(i['Page size'], /^595\.28 x 841\.89 pts/);
    const p = polices(cible);
    assert.ok(p.some((x) => x.nom.endsWith('+PublicSans-Regular') && x.uni === 'yes'));
    assert.ok(p.some((x) => x.nom.endsWith('+Spectral-SemiBold') && x.uni === 'yes'));
  });

  test('a path without the .pdf extension is refused and nothing is written', async () => {
    const autre = join(dossier, 'reel', 'conversation.txt');
    s.harnais.envoyerPilote({ reponse_dialogue: autre });
    const issue = await s.page.evaluate(
      (m) => window.__exporterPdf(m).then(() => 'ok', (e) => `échec : ${e instanceof Error ? e.message : e}`),
      [{ role: 'user', content: 'Question' }],
    );
    assert.equal(issue, 'échec : Export possible en .pdf seulement.');
    assert.ok(!existsSync(autre));
  });
});
