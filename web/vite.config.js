import { defineConfig } from 'vite';
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const root = import.meta.dirname;

// Modules that live in one shared chunk: the rendering library and the page scaffolding
// (bus, storage, dictionary, preferences model, the shell interface). Pages import nothing on
// demand: every script of a page is fetched as it loads (see docs/headless.md, "A tab that
// outlives its run"; tests/e2e/late-fetches.test.mjs holds the build to it).
function chunkFor(id) {
  const path = id.replace(/\\/g, '/');
  if (/\/node_modules\/(react|react-dom|scheduler)\//.test(path)) return 'userPreferences';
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
  if (path.includes('/src/pet/engine/') || path.includes('/src/companion-config/')) return 'useCompanion';
  if (path.includes('/src/pet/preview/') || path.includes('/src/companion-settings/scenePreview')) return 'CompanionPreview';
  if (path.includes('/src/pet-box/') || path.includes('/src/pet/') || path === HEAD_DATA_ID) return 'KivoCharacter';
  return undefined;
}

// The head table and face masks are drawn with the art at build time (tools/art); CMake names
// their folder. Without it (unit tests, a bare `npm run build`) the renderer uses its default head.
const HEAD_DATA_MODULE = 'virtual:kivo-head-data';
const HEAD_DATA_ID = '\0kivo-head-data';

function headDataPlugin() {
  return {
    name: 'kivo-head-data',
    resolveId: (id) => (id === HEAD_DATA_MODULE ? HEAD_DATA_ID : null),
    load(id) {
      if (id !== HEAD_DATA_ID) return null;
      const dir = process.env.KIVO_ART_DATA_DIR;
      const table = dir && resolve(dir, 'head_table.json');
      const masks = dir && resolve(dir, 'face_masks.json');
      if (!table || !existsSync(table) || !existsSync(masks)) return 'export default null;';
      const data = { table: JSON.parse(readFileSync(table, 'utf8')), masks: JSON.parse(readFileSync(masks, 'utf8')).masks };
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(data))});`;
    },
  };
}

export default defineConfig({
  plugins: [headDataPlugin()],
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
    setupFiles: ['src/test-support/patientWaits.js'],
    restoreMocks: true,
    // jsdom start-up and a file's first import make tests slow on a busy or 2-core machine: the time-out
    // only catches a test that hangs, and a busy machine must never reach it.
    testTimeout: 120000,
    hookTimeout: 120000,
  },
});
