import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reportLocaleToNative, toggleUiLocale } from './localeFlow.js';
import { CrossWindowBus } from '../bus/CrossWindowBus.js';
import { installFakeShell, removeFakeShell } from '../../test-support/fakeShell.js';

beforeEach(() => localStorage.clear());
afterEach(() => removeFakeShell());

describe('locale toggle', () => {
  it('switches, stores, saves the preferences and tells every page; twice returns', () => {
    const bus = new CrossWindowBus();
    const heard = [];
    bus.subscribe((message) => heard.push(message));
    const applyLocale = vi.fn();
    const persistPreferences = vi.fn().mockRejectedValue('disk full');

    const first = toggleUiLocale('zh-CN', { applyLocale, persistPreferences, bus });
    expect(first).toBe('en');
    expect(localStorage.getItem('kivo_locale_v1')).toBe('en');
    const second = toggleUiLocale(first, { applyLocale, persistPreferences, bus });
    expect(second).toBe('zh-CN');

    expect(applyLocale.mock.calls).toEqual([['en'], ['zh-CN']]);
    expect(persistPreferences.mock.calls).toEqual([['en'], ['zh-CN']]);
    expect(heard).toEqual([
      { type: 'LOCALE_CHANGED', locale: 'en' },
      { type: 'LOCALE_CHANGED', locale: 'zh-CN' },
    ]);
    expect(localStorage.getItem('kivo_locale_v1')).toBe('zh-CN');
  });

  it('treats any locale but exactly "zh-CN" as Chinese when choosing the next one', () => {
    const bus = new CrossWindowBus();
    expect(toggleUiLocale('fr', { bus })).toBe('en');
  });
});

describe('locale report to the native side', () => {
  it('sends set_app_locale, then returns the shortcut statuses that answer', async () => {
    const shell = installFakeShell({
      answers: {
        set_app_locale: null,
        get_global_shortcut_status: { shortcut: 'Alt+Space', registered: true, error: null },
        get_magic_shortcut_status: () => {
          throw 'poisoned lock: another task failed inside';
        },
      },
    });
    const statuses = await reportLocaleToNative('en');
    expect(shell.calls.map((call) => call.command)).toEqual([
      'set_app_locale', 'get_global_shortcut_status', 'get_magic_shortcut_status',
    ]);
    expect(shell.commands('set_app_locale')).toEqual([{ locale: 'en' }]);
    expect(statuses).toEqual({ panel: { shortcut: 'Alt+Space', registered: true, error: null }, magic: null });
  });

  it('goes on when set_app_locale fails, and calls nothing in a plain browser', async () => {
    const shell = installFakeShell({ answers: { get_global_shortcut_status: {}, get_magic_shortcut_status: { shortcut: 'Alt+E' } } });
    const statuses = await reportLocaleToNative('zh-CN');
    expect(statuses.magic).toEqual({ shortcut: 'Alt+E' });
    expect(statuses.panel).toBeNull();
    removeFakeShell();
    expect(await reportLocaleToNative('en')).toEqual({ panel: null, magic: null });
    expect(shell.calls).toHaveLength(3);
  });
});
