import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['src/**/*.test.ts', 'harnais/**/*.test.mjs', 'tests/**/*.test.ts'],
    environment: 'node',
  },
});
