// The module's rendering run under Node against the real fonts: the font registration and the
// inputs that must neither loop nor lose anything. The rendering in Chromium is in tests-navigateur.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { policesPdf } from '../../vite.config';
import { renderConversationPdf } from './ConversationPdf';

const dossier = mkdtempSync(join(tmpdir(), 'vantrel-pdf-'));
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

let demandes: string[] = [];
let absente: string | null = null;
beforeEach(() => {
  demandes = [];
  absente = null;
  vi.stubGlobal('fetch', async (url: string) => {
    demandes.push(url);
    const nom = url.split('/').pop();
    const source = policesPdf.find(([n]) => n === nom)?.[1];
    if (!source || nom === absente) return new Response('introuvable', { status: 404 });
    return new Response(readFileSync(new URL(`../../node_modules/${source}`, import.meta.url)));
  });
});

/** The text of the rendered document, through pdftotext. */
async function texte(blob: Blob): Promise<string> {
  const fichier = join(dossier, `d-${Math.random().toString(36).slice(2)}.pdf`);
  writeFileSync(fichier, Buffer.from(await blob.arrayBuffer()));
  return execFileSync('pdftotext', [fichier, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
}

const quand = new Date(2026, 11, 16, 10, 5);

describe('fonts', () => {
  // Runs first: the module remembers the base across the file's tests.
  test('a missing font file fails the rendering with its name, and a later rendering tries again', async () => {
    absente = 'Spectral-SemiBold.ttf';
    await expect(renderConversationPdf([], quand, { origine: 'http://base-a' })).rejects.toBe(
      'Police du PDF illisible : Spectral-SemiBold.ttf (HTTP 404).',
    );
    absente = null;
    const blob = await renderConversationPdf([], quand, { origine: 'http://base-a' });
    expect(blob.type).toBe('application/pdf');
  });

  test('the six files are read once per base; another base reads them anew', async () => {
    await renderConversationPdf([], quand, { origine: 'http://base-b' });
    expect(demandes).toHaveLength(6);
    expect(demandes.every((u) => u.startsWith('http://base-b/fonts/pdf/'))).toBe(true);
    await renderConversationPdf([], quand, { origine: 'http://base-b' });
    expect(demandes).toHaveLength(6);
    await renderConversationPdf([], quand, { origine: 'http://base-c' });
    expect(demandes).toHaveLength(12);
  });
});

describe('inputs that must neither loop nor lose anything', () => {
  test('a table row taller than a page breaks across pages and keeps every word', async () => {
    const cellule = Array.from({ length: 3000 }, (_, i) => `m${i}`).join(' ');
    const t = await texte(await renderConversationPdf([{ role: 'assistant', content: `| a | b |\n|---|---|\n| ${cellule} | fin |\n| suite | x |` }], quand, { origine: 'http://base-c' }));
    expect(t).toContain('m0 ');
    expect(t).toContain('m2999');
    expect(t).toContain('suite');
    expect(t.match(/\bm\d+\b/g)).toHaveLength(3000);
  }, 30_000);

  test('a code block of 2,000 lines keeps every line, in order', async () => {
    const code = Array.from({ length: 2000 }, (_, i) => `ligne ${i}`).join('\n');
    const t = await texte(await renderConversationPdf([{ role: 'assistant', content: '```\n' + code + '\n```' }], quand, { origine: 'http://base-c' }));
    const lignes = t.split('\n').filter((l) => l.startsWith('ligne '));
    expect(lignes).toEqual(Array.from({ length: 2000 }, (_, i) => `ligne ${i}`));
  }, 30_000);
});

describe('keeping an answer head with its card', () => {
  /** Words of `pdftotext -bbox`, by page. */
  async function mots(blob: Blob): Promise<Array<Array<{ texte: string; y: number }>>> {
    const fichier = join(dossier, `b-${Math.random().toString(36).slice(2)}.pdf`);
    writeFileSync(fichier, Buffer.from(await blob.arrayBuffer()));
    return execFileSync('pdftotext', ['-bbox', fichier, '-'], { encoding: 'utf8' })
      .split('<page ')
      .slice(1)
      .map((p) => [...p.matchAll(/yMin="([\d.]+)"[^>]*>([^<]*)<\/word>/g)].map((m) => ({ texte: m[2]!, y: Number(m[1]) })));
  }

  const vue = JSON.parse(readFileSync(new URL('../../tests/fixtures/stats/position.json', import.meta.url), 'utf8'));

  test('wherever the page ends, the head is never left alone at its bottom', async () => {
    // Filler paragraphs move the second answer down by about 22 pt a step, across the end of page 1.
    for (let k = 14; k <= 26; k += 2) {
      const remplissage = Array.from({ length: k }, (_, i) => `Ligne ${i}.`).join('\n\n');
      const pages = await mots(
        await renderConversationPdf(
          [
            { role: 'assistant', content: remplissage },
            { role: 'assistant', content: 'Réponse finale.', stats: vue },
          ],
          quand,
          { origine: 'http://base-c' },
        ),
      );
      // The card opens with the statistics panel, never split: its head row reads "Calcul VANTREL …".
      const page = pages.find((p) => p.some((m) => m.texte === 'Calcul'))!;
      const panneau = page.find((m) => m.texte === 'Calcul')!;
      // The answer's head sits just above the card, on the same page.
      const tete = page.filter((m) => m.y < panneau.y - 5 && m.y > panneau.y - 45 && m.y >= 54);
      expect(tete.length, `k = ${k}`).toBeGreaterThan(0);
    }
  }, 30_000);
});
