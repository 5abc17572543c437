// The built files against the table of embedded files, served by the harness with their types.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
// @ts-expect-error plain JavaScript module
import { demarrerHarnais } from '../harnais/serveur.mjs';

const racine = fileURLToPath(new URL('..', import.meta.url));
const dist = join(racine, 'dist');

const liste = (dossier: string): string[] =>
  readdirSync(dossier).flatMap((n) => {
    const c = join(dossier, n);
    return statSync(c).isDirectory() ? liste(c) : ['/' + relative(dist, c).split('\\').join('/')];
  });

const hash = '[A-Za-z0-9_-]{8}';
const famillesWeb: Array<[string, number[], string[]]> = [
  ['public-sans', [400, 500, 600], ['latin', 'latin-ext', 'vietnamese']],
  ['spectral', [400, 600], ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext', 'vietnamese']],
  ['ibm-plex-mono', [400, 500], ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext', 'vietnamese']],
];

/** One pattern per embedded file, with the content type it is served with. */
const table: Array<[RegExp, string]> = [
  [/^\/index\.html$/, 'text/html; charset=utf-8'],
  [new RegExp(`^/assets/index-${hash}\\.js$`), 'text/javascript; charset=utf-8'],
  [new RegExp(`^/assets/ConversationPdf-${hash}\\.js$`), 'text/javascript; charset=utf-8'],
  [new RegExp(`^/assets/index-${hash}\\.css$`), 'text/css; charset=utf-8'],
  [new RegExp(`^/assets/logo-ostrevia-${hash}\\.png$`), 'image/png'],
  [/^\/icone_signature\.svg$/, 'image/svg+xml'],
  ...[
    'PublicSans-400.ttf',
    'PublicSans-400-Italic.ttf',
    'PublicSans-600.ttf',
    'PublicSans-600-Italic.ttf',
    'Spectral-Regular.ttf',
    'Spectral-SemiBold.ttf',
  ].map((n): [RegExp, string] => [new RegExp(`^/fonts/pdf/${n.replace('.', '\\.')}$`), 'font/ttf']),
  ...famillesWeb.flatMap(([famille, poids, subsets]) =>
    poids.flatMap((p) =>
      subsets.flatMap((s) =>
        (['woff2', 'woff'] as const).map((ext): [RegExp, string] => [
          new RegExp(`^/assets/${famille}-${s}-${p}-normal-${hash}\\.${ext}$`),
          `font/${ext}`,
        ]),
      ),
    ),
  ),
];

describe.skipIf(!existsSync(join(dist, 'index.html')))('dist', () => {
  const fichiers = existsSync(dist) ? liste(dist) : [];
  let harnais: { origine: string; fermer: () => Promise<void> };
  beforeAll(async () => {
    harnais = await demarrerHarnais({ racines: { '/': dist } });
  });
  afterAll(() => harnais?.fermer());

  test('holds exactly one file for each entry of the table', () => {
    expect(table).toHaveLength(70);
    const sansEntree = fichiers.filter((f) => !table.some(([motif]) => motif.test(f)));
    const sansFichier = table.filter(([motif]) => fichiers.filter((f) => motif.test(f)).length !== 1);
    expect(sansEntree).toEqual([]);
    expect(sansFichier.map(([m]) => m.source)).toEqual([]);
    expect(fichiers).toHaveLength(70);
  });

  test('every file is served with its type and the policy', async () => {
    const csp = readFileSync(join(racine, 'csp.txt'), 'utf8').trim();
    for (const f of fichiers) {
      const r = await fetch(harnais.origine + f);
      const attendu = table.find(([motif]) => motif.test(f))?.[1];
      expect([f, r.status, r.headers.get('content-type')]).toEqual([f, 200, attendu]);
      expect(r.headers.get('content-security-policy')).toBe(csp);
      expect(Buffer.from(await r.arrayBuffer()).equals(readFileSync(join(dist, f)))).toBe(true);
    }
    expect((await fetch(harnais.origine + '/assets/absent.js')).status).toBe(404);
    expect((await fetch(harnais.origine + '/../csp.txt')).status).toBe(404);
    expect((await fetch(harnais.origine + '/%2e%2e/csp.txt')).status).toBe(404);
  });

  test('the page names its script and stylesheet, never the PDF module', () => {
    const html = readFileSync(join(dist, 'index.html'), 'utf8');
    expect(html).toMatch(/<html lang="fr">/);
    expect(html).toMatch(/<meta charset="UTF-8"/);
    expect(html).toMatch(/<title>VANTREL<\/title>/);
    expect(html).toMatch(/<div id="root"><\/div>/);
    expect(html.match(/<script\b/g)).toHaveLength(1);
    expect(html).toMatch(new RegExp(`<script type="module" crossorigin src="/assets/index-${hash}\\.js">`));
    expect(html).toMatch(new RegExp(`<link rel="stylesheet" crossorigin href="/assets/index-${hash}\\.css">`));
    expect(html).not.toMatch(/ConversationPdf/);
  });

  test('each web-font rule names WOFF2 then WOFF, swaps and keeps to its subset', () => {
    const css = readFileSync(join(dist, fichiers.find((f) => f.endsWith('.css'))!.slice(1)), 'utf8');
    const regles = css.match(/@font-face\{[^}]*\}/g) ?? [];
    expect(regles).toHaveLength(29);
    for (const r of regles) {
      expect(r).toMatch(/src:url\(\/assets\/[^)]+\.woff2\)format\("woff2"\),url\(\/assets\/[^)]+\.woff\)format\("woff"\)/);
      expect(r).toMatch(/font-display:swap/);
      expect(r).toMatch(/unicode-range:/);
    }
    expect(css).not.toMatch(/url\(data:/);
  });
});

test('the policy is exactly the page policy, with no eval allowance', () => {
  expect(readFileSync(join(racine, 'csp.txt'), 'utf8').trim()).toBe(
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'",
  );
});
