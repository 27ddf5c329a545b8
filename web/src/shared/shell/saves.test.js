import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from './core.js';
import { SAVE_COMMANDS } from './saves.js';
import { INTERNALS_KEY } from '../app/isInsideApp.js';
import { KEEPING_EVENT } from '../storage/keepingTrouble.js';
import { settle } from '../../test-support/fakeShell.js';

const OVER = 'The KivoTovli run that opened this tab is over or does not answer as itself: nothing was sent.';
const CUT = 'The KivoTovli run that opened this tab is over or does not answer as itself: this call got no answer.';

/**
 * A headless page's internals as the bootstrap makes them: while the run is taken as over every call
 * is refused in the page and nothing is sent; `cut()` ends the calls on their way as the stream
 * breaks. Calls that go wait for `answer()` (or are answered at once with `instant`).
 */
function headlessPage({ instant = true } = {}) {
  const page = {
    ended: null,
    sent: [],
    onTheWay: [],
    refuse: {},
    keepingTrouble: () => (page.ended ? { failing: null, refused: null, ended: page.ended } : null),
    invoke(command, args) {
      if (page.ended) return Promise.reject(OVER);
      page.sent.push({ command, args });
      if (page.refuse[command]) return Promise.reject(page.refuse[command]);
      if (instant) return Promise.resolve({ kept: command, args });
      return new Promise((resolve, reject) => page.onTheWay.push({ resolve, reject, command, args }));
    },
    answer() {
      for (const call of page.onTheWay.splice(0)) call.resolve({ kept: call.command, args: call.args });
    },
    run(state) {
      page.ended = state;
      if (state) for (const call of page.onTheWay.splice(0)) call.reject(CUT);
      window.dispatchEvent(new Event(KEEPING_EVENT));
    },
  };
  window[INTERNALS_KEY] = page;
  return page;
}

const outcome = (promise) => promise.then((value) => ({ kept: value }), (error) => ({ notSaved: error }));
const overlay = (n) => ({ json: JSON.stringify({ pinnedLines: Array.from({ length: n }, (_, i) => `line ${i}`) }) });

afterEach(() => {
  delete window[INTERNALS_KEY];
});

describe('the saves of a page', () => {
  it('wait while the run does not answer, in order, a later save of the same thing replacing the earlier, and go once it answers', async () => {
    const page = headlessPage();
    page.run('unreachable');
    const made = [
      outcome(invoke('save_companion_overlay', overlay(1))),
      outcome(invoke('save_user_preferences', { preferences: { a: 1 }, changed: ['a'] })),
      outcome(invoke('import_companion_pack', { filename: 'p.kivopack.json', content: '{}' })),
      outcome(invoke('save_companion_overlay', overlay(2))),
      outcome(invoke('save_user_preferences', { preferences: { b: 2 }, changed: ['b'] })),
      outcome(invoke('save_companion_overlay', overlay(3))),
    ];
    // Not a save: refused at once, as before.
    await expect(invoke('get_user_preferences')).rejects.toBe(OVER);
    await settle();
    expect(page.sent).toEqual([]);

    page.run(null);
    const results = await Promise.all(made);
    expect(page.sent).toEqual([
      { command: 'save_user_preferences', args: { preferences: { a: 1 }, changed: ['a'] } },
      { command: 'import_companion_pack', args: { filename: 'p.kivopack.json', content: '{}' } },
      { command: 'save_user_preferences', args: { preferences: { b: 2 }, changed: ['b'] } },
      { command: 'save_companion_overlay', args: overlay(3) },
    ]);
    // Every caller hears the answer of the save that carried its change.
    for (const at of [0, 3, 5]) expect(results[at]).toEqual({ kept: { kept: 'save_companion_overlay', args: overlay(3) } });
    expect(results[1].kept.args.changed).toEqual(['a']);
    expect(results[4].kept.args.changed).toEqual(['b']);
  });

  it('sends a save cut on its way again once the run answers, with what was made meanwhile after it', async () => {
    const page = headlessPage({ instant: false });
    const first = outcome(invoke('save_companion_overlay', overlay(1)));
    const perch = outcome(invoke('set_auto_perch_enabled', { enabled: true }));
    await settle();
    expect(page.sent.map((call) => call.command)).toEqual(['save_companion_overlay']);

    page.run('unreachable');
    await settle();
    const second = outcome(invoke('set_companion_enabled', { enabled: false }));
    await settle();
    page.run(null);
    await settle();
    page.answer();
    await settle();
    page.answer();
    await settle();
    page.answer();
    expect(await Promise.all([first, perch, second])).toEqual([
      { kept: { kept: 'save_companion_overlay', args: overlay(1) } },
      { kept: { kept: 'set_auto_perch_enabled', args: { enabled: true } } },
      { kept: { kept: 'set_companion_enabled', args: { enabled: false } } },
    ]);
    expect(page.sent.map((call) => call.command)).toEqual([
      'save_companion_overlay', 'save_companion_overlay', 'set_auto_perch_enabled', 'set_companion_enabled',
    ]);
  });

  it('ends every waiting save as not saved once the run is known to be over, and refuses later ones at once', async () => {
    const page = headlessPage();
    page.run('unreachable');
    const waiting = [
      outcome(invoke('save_companion_overlay', overlay(1))),
      outcome(invoke('delete_companion_pack', { filename: 'p.kivopack.json' })),
    ];
    await settle();
    page.run('refused');
    expect(await Promise.all(waiting)).toEqual([{ notSaved: OVER }, { notSaved: OVER }]);
    expect(await outcome(invoke('save_companion_overlay', overlay(2)))).toEqual({ notSaved: OVER });
    expect(page.sent).toEqual([]);
  });

  it('passes the program\'s refusal of a save on and goes on with the next one', async () => {
    const page = headlessPage();
    page.refuse.save_companion_overlay = 'cannot write companion.custom.json: No space left on device';
    const refused = outcome(invoke('save_companion_overlay', overlay(1)));
    const next = outcome(invoke('set_auto_perch_enabled', { enabled: true }));
    expect(await refused).toEqual({ notSaved: 'cannot write companion.custom.json: No space left on device' });
    expect(await next).toEqual({ kept: { kept: 'set_auto_perch_enabled', args: { enabled: true } } });
  });

  it('never holds a save where the shell says nothing of the run (the desktop)', async () => {
    const calls = [];
    window[INTERNALS_KEY] = {
      invoke(command, args) {
        calls.push(command);
        return command === 'update_magic_shortcut' ? Promise.reject('the shortcut is taken') : Promise.resolve(args);
      },
    };
    await expect(invoke('update_magic_shortcut', { shortcut: 'Alt+E' })).rejects.toBe('the shortcut is taken');
    await expect(invoke('set_onboarding_status', { status: 'completed' })).resolves.toEqual({ status: 'completed' });
    expect(calls).toEqual(['update_magic_shortcut', 'set_onboarding_status']);
  });

  it('takes a reset for a save of the overlay, and an import and a removal of one pack file for saves of the same thing', () => {
    expect(SAVE_COMMANDS.import_companion_pack({ filename: 'a.json' })).toBe(SAVE_COMMANDS.delete_companion_pack({ filename: 'a.json' }));
    expect(SAVE_COMMANDS.import_companion_pack({ filename: 'a.json' })).not.toBe(SAVE_COMMANDS.import_companion_pack({ filename: 'b.json' }));
    expect(SAVE_COMMANDS.reset_companion_overlay({})).toBe(SAVE_COMMANDS.save_companion_overlay({ json: '{}' }));
    expect(SAVE_COMMANDS.save_user_preferences({})).toBeNull();
  });
});
