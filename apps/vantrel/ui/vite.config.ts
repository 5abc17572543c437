import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
// @ts-expect-error plain JavaScript module
import { siteEditeur } from './outils/site-editeur.mjs';
// @ts-expect-error plain JavaScript module
import { hoteMaj } from './outils/hote-maj.mjs';

const ici = (chemin: string) => fileURLToPath(new URL(chemin, import.meta.url));
const requerir = createRequire(import.meta.url);

/** The page's policy, shared with the native side and the test harness. */
export const csp = readFileSync(ici('./csp.txt'), 'utf8').trim();

/** Served by `vite dev` only: its injected inline scripts and its socket are allowed too. */
export const cspDeveloppement = csp
  .replace("script-src 'self'", "script-src 'self' 'unsafe-inline'")
  .replace('connect-src ', 'connect-src ws://localhost:* ws://127.0.0.1:* ');

/** The TrueType files of the PDF export, copied from their packages under fixed names. */
export const policesPdf: ReadonlyArray<readonly [string, string]> = [
  ['PublicSans-400.ttf', '@expo-google-fonts/public-sans/400Regular/PublicSans_400Regular.ttf'],
  ['PublicSans-400-Italic.ttf', '@expo-google-fonts/public-sans/400Regular_Italic/PublicSans_400Regular_Italic.ttf'],
  ['PublicSans-600.ttf', '@expo-google-fonts/public-sans/600SemiBold/PublicSans_600SemiBold.ttf'],
  ['PublicSans-600-Italic.ttf', '@expo-google-fonts/public-sans/600SemiBold_Italic/PublicSans_600SemiBold_Italic.ttf'],
  ['Spectral-Regular.ttf', '@expo-google-fonts/spectral/400Regular/Spectral_400Regular.ttf'],
  ['Spectral-SemiBold.ttf', '@expo-google-fonts/spectral/600SemiBold/Spectral_600SemiBold.ttf'],
];

function copierPolicesPdf(): Plugin {
  return {
    name: 'vantrel-polices-pdf',
    apply: 'build',
    generateBundle() {
      for (const [nom, source] of policesPdf) {
        this.emitFile({ type: 'asset', fileName: `fonts/pdf/${nom}`, source: readFileSync(requerir.resolve(source)) });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), copierPolicesPdf()],
  define: { __VANTREL_SITE_EDITEUR__: JSON.stringify(siteEditeur), __VANTREL_HOTE_MAJ__: JSON.stringify(hoteMaj) },
  server: { headers: { 'Content-Security-Policy': cspDeveloppement } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every asset stays a file: inlined font subsets would land in the stylesheet as data: addresses.
    assetsInlineLimit: 0,
    rollupOptions: {
      // The PDF module is a chunk of its own, reached only by the export's dynamic import: fetched
      // the first time a conversation is exported, it takes what the page already holds (the
      // Markdown reader, the statistics helpers, React) from the main script instead of copies.
      input: { index: ici('./index.html') },
    },
  },
});
