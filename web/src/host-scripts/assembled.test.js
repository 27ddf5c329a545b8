// The scripts as the host assembles them: each fragment's `/* global */` header promises names
// another fragment defines; here the whole is checked, so a promise no fragment keeps fails.
import { Linter } from 'eslint';
import globals from 'globals';
import { describe, expect, it } from 'vitest';
import { desktopInternals, eventsWorker, headlessBootstrap } from '../test-support/hostScripts.js';

function problems(text, scope) {
  const linter = new Linter();
  return linter.verify(text, [{
    languageOptions: { ecmaVersion: 2020, sourceType: 'script', globals: scope },
    rules: { 'no-undef': 'error', 'no-unused-vars': ['error', { caughtErrors: 'none' }] },
  }]).map((m) => `${m.line}: ${m.message}`);
}

describe('the assembled scripts', () => {
  it.each([
    ['the headless bootstrap', () => headlessBootstrap({ kept: { local: {} }, runKey: 'k' }), globals.browser],
    ['the events worker', () => eventsWorker(), globals.sharedWorker],
    ['the desktop internals', () => desktopInternals(), globals.browser],
  ])('%s uses only names it defines or the browser has', (_, script, scope) => {
    expect(problems(script(), scope)).toEqual([]);
  });
});
