import { defineConfig } from 'vitest/config';
// @ts-expect-error plain JavaScript module
import { siteEditeur } from './outils/site-editeur.mjs';

export default defineConfig({
  define: { __VANTREL_SITE_EDITEUR__: JSON.stringify(siteEditeur) },
  test: {
    include: ['src/**/*.test.ts', 'harnais/**/*.test.mjs', 'tests/**/*.test.ts'],
    environment: 'node',
  },
});
