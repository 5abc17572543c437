// The protection screen against the real command driver, named by VANTREL_PILOTE: the marks drawn
// at the engine's own offsets on text, Word and PDF, and the exported files read back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ouvrir } from './outils.mjs';
import { ouvrirAccueil } from './aides.mjs';
import { exempleFrancais, valeursExemple } from '../harnais/scenarios/protection.mjs';

const vraiPilote = process.env.VANTREL_PILOTE;
const raisonSaut = !vraiPilote
  ? 'VANTREL_PILOTE non défini : protection contre le vrai pilote sautée'
  : !existsSync(vraiPilote)
    ? `pilote absent (${vraiPilote}) : protection sautée`
    : false;

const racine = (chemin) => fileURLToPath(new URL(`../../../../${chemin}`, import.meta.url));
const exemple = fileURLToPath(new URL('../../exemples/compte-rendu.txt', import.meta.url));
const word = racine('components/merovan-docx/tests/data/compte-rendu.docx');

/** A one-page PDF whose text names a person and a place (the repository's sample PDFs name none). */
function pdfAvecEntites() {
  const lignes = ['Compte rendu de visite', 'Jean Dupont habite 12 rue des Lilas a Lyon.', 'Rendez-vous avec Marie Durand le 3 mars 2024.'];
  const flux = `BT /F1 12 Tf 72 720 Td 16 TL ${lignes.map((l) => `(${l}) Tj T*`).join(' ')} ET`;
  const objets = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${flux.length} >>\nstream\n${flux}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
  ];
  let texte = '%PDF-1.4\n';
  const positions = [];
  objets.forEach((o, i) => {
    positions.push(texte.length);
    texte += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = texte.length;
  texte += `xref\n0 ${objets.length + 1}\n0000000000 65535 f \n`;
  for (const p of positions) texte += `${String(p).padStart(10, '0')} 00000 n \n`;
  texte += `trailer\n<< /Size ${objets.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  const chemin = join(mkdtempSync(join(tmpdir(), 'vantrel-pdf-')), 'compte-rendu.pdf');
  writeFileSync(chemin, texte, 'latin1');
  return chemin;
}
const pdf = pdfAvecEntites();

describe('reel, protection marks and export', { skip: raisonSaut }, () => {
  let s;
  let protegeAvant = null;
  /** The driver's answers to the protect commands, as the page received them, by command. */
  const reponses = { pseudonymiser_texte: [], pseudonymiser_fichier: [] };
  before(async () => {
    s = await ouvrir({ mode: 'reel', pilote: { commande: vraiPilote } });
    s.page.setDefaultTimeout(30_000);
    s.page.on('response', async (r) => {
      const commande = new URL(r.url()).pathname.slice(1);
      if (commande in reponses) reponses[commande].push(await r.json().catch(() => null));
    });
    await ouvrirAccueil(s);
    await s.page.getByText('Traitement sur votre ordinateur').waitFor();
  });
  after(() => s?.fin());

  /** The last protection's result, as the driver answered it to the page. */
  const dernierResultat = async (commande) => {
    const reponse = reponses[commande].at(-1)?.ok;
    assert.ok(reponse, `${commande} sans réponse`);
    return commande === 'pseudonymiser_fichier' ? reponse.resultat : reponse;
  };

  /** Every chip equals its segment of the protected text; every underline its entity of the original. */
  async function verifierMarques(r) {
    const page = s.page.getByTestId('page-document');
    const textes = () => page.locator('mark').allTextContents();
    const dansLeTexte = (t, d, f) => Number.isInteger(d) && d >= 0 && f > d && f <= t.length;
    const attendusSegments = [];
    let fin = 0;
    for (const g of [...r.segments].sort((a, b) => a.debut - b.debut)) {
      if (!dansLeTexte(r.texte_protege, g.debut, g.fin) || g.debut < fin) continue;
      attendusSegments.push(r.texte_protege.slice(g.debut, g.fin));
      fin = g.fin;
    }
    assert.ok(attendusSegments.length > 0, 'aucun segment');
    assert.deepEqual(await textes(), attendusSegments);
    assert.ok(attendusSegments.every((t) => /^<[A-Z_]+_\d+>$/.test(t)), attendusSegments.join(' '));
    const interrupteur = s.page.getByRole('switch', { name: 'Afficher les remplacements' });
    await interrupteur.click();
    const attendusEntites = [];
    fin = 0;
    for (const e of [...r.entites].filter((e) => e.pseudo).sort((a, b) => a.debut - b.debut)) {
      if (!dansLeTexte(r.texte_original, e.debut, e.fin) || e.debut < fin) continue;
      attendusEntites.push(e.texte);
      fin = e.fin;
    }
    assert.deepEqual(await textes(), attendusEntites);
    await interrupteur.click();
  }

  const deposer = async (chemin) => {
    s.harnais.envoyerPilote({ depot: [chemin] });
    await s.page.getByTestId('carte-document').getByText(chemin.split('/').pop()).waitFor();
    await s.page.getByTestId('page-document').waitFor();
  };

  for (const [nom, chemin] of [['the French sample', exemple], ['a Word file', word], ['a PDF', pdf]]) {
    test(`${nom}: marks at the engine's offsets`, async () => {
      await deposer(chemin);
      await verifierMarques(await dernierResultat('pseudonymiser_fichier'));
    });
  }

  test('an emoji before every entity moves no mark', async () => {
    let texte = exempleFrancais;
    for (const [valeur] of valeursExemple) texte = texte.split(valeur).join(`😀 ${valeur}`);
    await s.page.getByRole('button', { name: 'Fermer le document' }).click();
    await s.page.getByLabel('Texte à protéger').fill(texte);
    await s.page.getByRole('button', { name: 'Protéger ce texte' }).click();
    await s.page.getByTestId('ligne-document').getByText('caractères').waitFor();
    const r = await dernierResultat('pseudonymiser_texte');
    assert.equal(r.texte_original, texte);
    await verifierMarques(r);
    protegeAvant = r.texte_protege;
  });

  test('the exported .txt is the protected text; the .docx reads back to it', async () => {
    assert.ok(protegeAvant, 'needs the previous protection');
    const dossier = mkdtempSync(join(tmpdir(), 'vantrel-export-'));
    const txt = join(dossier, 'texte_protege.txt');
    s.harnais.envoyerPilote({ reponse_dialogue: txt });
    await s.page.getByTestId('aside-resultat').getByRole('button', { name: 'Autres options' }).click();
    await s.page.getByRole('menuitem', { name: 'Texte (.txt)' }).click();
    await s.page.getByTestId('notice').getByText('Document protégé exporté.').waitFor();
    assert.equal(readFileSync(txt, 'utf8'), protegeAvant);

    const docx = join(dossier, 'texte_protege.docx');
    s.harnais.envoyerPilote({ reponse_dialogue: docx });
    await s.page.getByRole('button', { name: 'Exporter le document protégé' }).click();
    await s.page.getByTestId('notice').getByText('Document protégé exporté.').waitFor();
    // The notice of the first export may still be showing: wait for the Word file itself.
    for (let i = 0; i < 300 && !existsSync(docx); i++) await new Promise((ok) => setTimeout(ok, 100));
    await deposer(docx);
    const relu = await dernierResultat('pseudonymiser_fichier');
    // Word keeps paragraphs, not empty lines between them; the export's title paragraph comes first
    const lignes = (t) => t.split(/\r?\n/).filter((l) => l.trim() !== '');
    assert.deepEqual(lignes(relu.texte_original), ['Document pseudonymisé — Ostrevia', ...lignes(protegeAvant)]);
  });
});
