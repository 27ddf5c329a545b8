// Copy writes the clipboard the user pastes from: the desktop's in the program's windows, the
// browser's in a browser (the headless host's pages, the preview).
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell, settle } from '../../test-support/fakeShell.js';
import { copyText } from './copyText.js';

function stubClipboard() {
  const writeText = vi.fn(() => Promise.resolve());
  vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
  return writeText;
}

describe('copyText', () => {
  afterEach(() => {
    removeFakeShell();
    vi.unstubAllGlobals();
  });

  it.each([
    ['a window of the program', 'desktop', { command: true, browser: false, cue: false }],
    ['a page of the headless host', 'headless', { command: false, browser: true, cue: true }],
    ['the browser preview', null, { command: false, browser: true, cue: false }],
  ])('in %s writes the clipboard its user pastes from', async (_where, transport, expected) => {
    const writeText = stubClipboard();
    const shell = transport ? installFakeShell({ answers: { copy_prompt_to_clipboard: null } }) : null;
    if (shell) shell.transport = transport;
    await copyText('the result');
    await settle();
    expect(shell ? shell.commands('copy_prompt_to_clipboard') : []).toEqual(expected.command ? [{ text: 'the result' }] : []);
    expect(writeText.mock.calls).toEqual(expected.browser ? [['the result']] : []);
    expect(shell ? shell.sent : []).toEqual(expected.cue ? [{ command: 'play_interaction_sfx', args: { cue: 'prompt_copied' } }] : []);
  });

  it('rejects with the browser\'s refusal, and says so where the browser offers no clipboard', async () => {
    const shell = installFakeShell();
    shell.transport = 'headless';
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: () => Promise.reject(new Error('Document is not focused.')) } });
    await expect(copyText('x')).rejects.toThrow('Document is not focused.');
    vi.stubGlobal('navigator', { ...navigator, clipboard: undefined });
    await expect(copyText('x')).rejects.toThrow('this browser offers no clipboard to this page');
    expect(shell.sent).toEqual([]);
  });
});
