import { defineConfig } from 'vite';
import { resolve } from 'node:path';

const root = import.meta.dirname;

// Modules that live in one shared chunk: the rendering library and the page scaffolding
// (bus, storage, dictionary, preferences model). The shell interface ("core", "event") stays
// in chunks of its own so that pages in a plain browser never load it.
function chunkFor(id) {
  const path = id.replace(/\\/g, '/');
  if (/\/node_modules\/(react|react-dom|scheduler)\//.test(path)) return 'userPreferences';
  if (path.includes('/src/shared/shell/event')) return 'event';
  if (path.includes('/src/shared/shell/')) return 'core';
  if (path.includes('/src/shared/')) return 'userPreferences';
  if (
    path.includes('/src/optimizer-panel/') ||
    path.includes('/src/model-settings/') ||
    path.includes('/src/browser-preview/') ||
    path.endsWith('/src/prompt/system_prompts.json') ||
    path.includes('/src/optimizer-frame/frameActions')
  ) {
    return 'PromptOptimizerPanel';
  }
  if (path.includes('/src/pet-box/') || path.includes('/src/character/')) return 'KivoCharacter';
  if (path.includes('/src/companion-engine/')) return 'useCompanion';
  if (path.includes('/src/companion-preview/')) return 'CompanionPreview';
  return undefined;
}

export default defineConfig({
  root,
  base: '/',
  publicDir: resolve(root, 'public'),
  esbuild: { jsx: 'automatic' },
  // The browser preview reads the system prompts from the native sources (one copy of the texts).
  server: { fs: { allow: [root, resolve(root, '../src/prompt/system_prompts.json')] } },
  build: {
    outDir: process.env.KIVO_WEB_OUT_DIR || resolve(root, 'dist'),
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    target: 'es2020',
    rollupOptions: {
      input: {
        main: resolve(root, 'index.html'),
        pet: resolve(root, 'pet.html'),
        optimizer: resolve(root, 'optimizer.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? info.name ?? '';
          if (name.endsWith('.css')) return 'assets/userPreferences-[hash][extname]';
          return 'assets/[name]-[hash][extname]';
        },
        manualChunks: chunkFor,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
    setupFiles: ['src/test-support/preloadShellModules.js'],
    restoreMocks: true,
    // jsdom start-up makes files slow on a busy or 2-core machine; a time-out there is no finding.
    testTimeout: 30000,
  },
});
