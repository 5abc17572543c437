import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
// @ts-expect-error plain JavaScript module
import { siteEditeur } from './outils/site-editeur.mjs';

// The test-only gallery: mounts the shared components for the browser tests and the screenshot.
// Built apart from the page, never part of dist.
export default defineConfig({
  root: fileURLToPath(new URL('./galerie', import.meta.url)),
  base: '/galerie/',
  plugins: [react(), tailwindcss()],
  define: { __VANTREL_SITE_EDITEUR__: JSON.stringify(siteEditeur) },
  build: {
    outDir: fileURLToPath(new URL('./dist-galerie', import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  logLevel: 'warn',
});
