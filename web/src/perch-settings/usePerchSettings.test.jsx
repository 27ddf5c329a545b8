import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, settle } from '../test-support/fakeShell.js';
import { mountTestRoot } from '../test-support/reactRoot.js';
import { PERCH_POLL_MS, usePerchSettings } from './usePerchSettings.js';

let root;
let teardown;
beforeEach(() => {
  ({ root, teardown } = mountTestRoot());
});
afterEach(async () => {
  vi.useRealTimers();
  await teardown();
});

function Probe({ active, onState }) {
  onState(usePerchSettings({ active }));
  return null;
}

const status = (trusted, auto = true) => ({
  autoPerchEnabled: auto, accessibilityTrusted: trusted, currentlyPerched: false, targetApp: null, targetSource: null,
});

describe('perch settings', () => {
  it('polls every 1.5 s until trusted, then stops', async () => {
    let trusted = false;
    const shell = installFakeShell({ answers: { get_perch_settings: () => status(trusted), get_user_preferences: { existsOnDisk: true, preferences: {} } } });
    vi.useFakeTimers();
    let perch;
    await act(async () => root.render(<Probe active onState={(s) => { perch = s; }} />));
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(shell.commands('get_perch_settings')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(PERCH_POLL_MS));
    expect(shell.commands('get_perch_settings')).toHaveLength(2);
    trusted = true;
    await act(() => vi.advanceTimersByTimeAsync(PERCH_POLL_MS));
    expect(perch.perch.accessibilityTrusted).toBe(true);
    const count = shell.commands('get_perch_settings').length;
    await act(() => vi.advanceTimersByTimeAsync(PERCH_POLL_MS * 3));
    // The trust change restarts the refresh once; no timer runs after it.
    expect(shell.commands('get_perch_settings').length).toBeLessThanOrEqual(count + 1);
  });

  it('does nothing while the views are closed', async () => {
    const shell = installFakeShell({ answers: { get_perch_settings: status(false), get_user_preferences: {} } });
    await act(async () => root.render(<Probe active={false} onState={() => {}} />));
    await act(() => settle(5));
    expect(shell.calls).toHaveLength(0);
  });

  it('puts a refused switch back to the native state and shows why; stale answers lose', async () => {
    let answer;
    const shell = installFakeShell({
      answers: {
        get_perch_settings: status(true, true),
        get_user_preferences: {},
        set_auto_perch_enabled: () => answer,
      },
    });
    let perch;
    await act(async () => root.render(<Probe active onState={(s) => { perch = s; }} />));
    await act(() => settle(5));
    answer = Promise.reject('poisoned lock: another task failed inside');
    answer.catch(() => {});
    await act(async () => perch.setAutoPerch(false));
    await act(() => settle(8));
    expect(perch.perch.autoPerchEnabled).toBe(true);
    expect(perch.error).toBe('poisoned lock: another task failed inside');

    let releaseFirst;
    answer = new Promise((resolve) => { releaseFirst = resolve; });
    await act(async () => perch.setAutoPerch(false));
    answer = Promise.resolve(status(true, true));
    await act(async () => perch.setAutoPerch(true));
    await act(() => settle(5));
    await act(async () => releaseFirst(status(true, false)));
    await act(() => settle(5));
    expect(perch.perch.autoPerchEnabled).toBe(true);
    expect(perch.error).toBe('');
    expect(shell.commands('set_auto_perch_enabled')).toHaveLength(3);
  });
});
