// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, removeFakeShell, settle } from '../../test-support/fakeShell.js';
import { EACH_KEY_STARTED, programSoundsTypedKeys, resetTypedKeySounds, soundTypedKeys } from './soundCommands.js';

beforeEach(() => resetTypedKeySounds());
afterEach(() => removeFakeShell());

describe("handing the typed keys' sound to the program", () => {
  it("takes the program's answer to the latest switch only, and takes the keys back at once", async () => {
    const shell = installFakeShell({ eachKey: true });
    await soundTypedKeys(true);
    expect(shell.eachKeys).toEqual([{ command: 'play_interaction_sfx', args: { cue: 'typing_key_local' }, token: 1 }]);
    expect(programSoundsTypedKeys()).toBe(false);
    await soundTypedKeys(true);
    expect(shell.eachKeys).toHaveLength(1);
    shell.deliver(EACH_KEY_STARTED, { token: 1 });
    expect(programSoundsTypedKeys()).toBe(true);

    const off = soundTypedKeys(false);
    expect(programSoundsTypedKeys()).toBe(false);
    await off;
    expect(shell.eachKeys.at(-1)).toEqual({ command: null, args: {}, token: 2 });
    // An answer that comes after the page took the keys back changes nothing.
    shell.deliver(EACH_KEY_STARTED, { token: 1 });
    expect(programSoundsTypedKeys()).toBe(false);
  });

  it('sends nothing for a switch overtaken before it went out', async () => {
    const shell = installFakeShell({ eachKey: true });
    const on = soundTypedKeys(true);
    const off = soundTypedKeys(false);
    await Promise.all([on, off]);
    await settle();
    expect(shell.eachKeys.map((m) => m.command)).toEqual([null]);
  });

  it('leaves the keys to the page where the program cannot take them', async () => {
    const shell = installFakeShell();
    await soundTypedKeys(true);
    shell.deliver(EACH_KEY_STARTED, { token: 1 });
    expect(programSoundsTypedKeys()).toBe(false);
  });
});
