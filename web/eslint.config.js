import js from '@eslint/js';
import globals from 'globals';

// The scripts the program puts into its pages (src/host-scripts/) are plain scripts assembled from
// fragments that share one function's scope: each file names what it takes from the others in
// `/* global */` and what it gives them in `/* exported */`, so a name no fragment defines, or one
// none uses, fails here (src/host-scripts/assembled.test.js checks the assembled whole). The rest
// of web/src is not linted yet.
const off = (scope) => Object.fromEntries(Object.keys(scope).map((name) => [name, 'off']));
// The events hub runs in a page and in the shared worker alike.
const pageAndWorker = Object.fromEntries(Object.entries(globals.browser).filter(([name]) => name in globals.sharedWorker));

export default [
  { ignores: ['**', '!src/', '!src/host-scripts/', '!src/host-scripts/*.js', '!src/test-support/', '!src/test-support/hostScripts.js'] },
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      ...js.configs.recommended.rules,
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
      'no-empty': ['error', { allowEmptyCatch: true }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
    },
  },
  {
    files: ['src/host-scripts/*.js'],
    ignores: ['src/host-scripts/*.test.js'],
    languageOptions: { ecmaVersion: 2020, sourceType: 'script', globals: globals.browser },
  },
  {
    files: ['src/host-scripts/headless-events-hub.js'],
    languageOptions: { globals: { ...off(globals.browser), ...pageAndWorker } },
  },
  {
    files: ['src/host-scripts/headless-events-worker.js'],
    languageOptions: { globals: { ...off(globals.browser), ...globals.sharedWorker } },
  },
  {
    files: ['src/host-scripts/*.test.js', 'src/test-support/hostScripts.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
];
