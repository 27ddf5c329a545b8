import { afterEach, describe, expect, it } from 'vitest';
import { isInsideApp, currentWindowLabel } from '../app/isInsideApp.js';
import { invoke, send } from './core.js';
import { emit, listen } from './event.js';
import { hideWindow, outerPosition } from './window.js';
import { installFakeShell, removeFakeShell } from '../../test-support/fakeShell.js';

afterEach(() => removeFakeShell());

describe('shell page interface', () => {
  it('tells inside from outside afresh on every call', () => {
    expect(isInsideApp()).toBe(false);
    installFakeShell({ windowLabel: 'pet' });
    expect(isInsideApp()).toBe(true);
    expect(currentWindowLabel()).toBe('pet');
    window.__KIVO_INTERNALS__ = 0;
    expect(isInsideApp()).toBe(false);
    expect(currentWindowLabel()).toBeNull();
  });

  it('rejects every call outside the application instead of throwing', async () => {
    await expect(invoke('get_companion_enabled')).rejects.toMatch(/not available/);
    await expect(listen('kivo://bus', () => {})).rejects.toMatch(/not available/);
    await expect(emit('kivo://bus', {})).rejects.toMatch(/not available/);
  });

  it('passes results and rejection texts through, with an empty argument object by default', async () => {
    const shell = installFakeShell({ answers: { get_companion_enabled: true } });
    await expect(invoke('get_companion_enabled')).resolves.toBe(true);
    await expect(invoke('Get_Companion_Enabled')).rejects.toBe('Command Get_Companion_Enabled not found');
    expect(shell.calls[0]).toEqual({ command: 'get_companion_enabled', args: {} });
  });

  it('sends without waiting through the shell\'s channel for it, else through invoke, and never throws', async () => {
    const shell = installFakeShell({ answers: { play_interaction_sfx: null } });
    expect(send('play_interaction_sfx', { cue: 'bubble_pop' })).toBeUndefined();
    expect(shell.sent).toEqual([{ command: 'play_interaction_sfx', args: { cue: 'bubble_pop' } }]);

    shell.send = () => {
      throw new Error('channel gone');
    };
    expect(() => send('play_interaction_sfx', { cue: 'pet_pat' })).not.toThrow();

    // A shell without the channel: the command is invoked, and its rejection goes nowhere.
    delete shell.send;
    send('play_interaction_sfx', { cue: 'pet_poke' });
    send('no_such_command');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(shell.calls.slice(-2)).toEqual([
      { command: 'play_interaction_sfx', args: { cue: 'pet_poke' } },
      { command: 'no_such_command', args: {} },
    ]);

    removeFakeShell();
    expect(() => send('play_interaction_sfx', { cue: 'pet_tail' })).not.toThrow();
  });

  it('stops a listener once, however often its stop function is called', async () => {
    const shell = installFakeShell();
    const seen = [];
    const stop = await listen('kivo://agent-status', (event) => seen.push(event.payload));
    shell.deliver('kivo://agent-status', 'thinking');
    stop();
    stop();
    shell.deliver('kivo://agent-status', 'done');
    expect(seen).toEqual(['thinking']);
  });

  it('asks window operations for this window and reads a broken position as unknown', async () => {
    const shell = installFakeShell({
      windowLabel: 'optimizer',
      answers: { 'plugin:window|outer_position': { x: 10.0, y: -20 }, 'plugin:window|hide': null },
    });
    expect(await outerPosition()).toEqual({ x: 10, y: -20 });
    await hideWindow();
    expect(shell.calls.map((c) => c.args)).toEqual([{ label: 'optimizer' }, { label: 'optimizer' }]);

    shell.answers['plugin:window|outer_position'] = { x: 'left' };
    expect(await outerPosition()).toBeNull();
    delete shell.answers['plugin:window|outer_position'];
    expect(await outerPosition()).toBeNull();
  });
});
