import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, settle } from '../test-support/fakeShell.js';
import { mountTestRoot } from '../test-support/reactRoot.js';

let container;
let root;

// The panel keeps its loaded preferences per page, so every test loads a fresh copy of the modules.
async function renderPanel(props = {}) {
  vi.resetModules();
  const { PromptOptimizerPanel } = await import('./PromptOptimizerPanel.jsx');
  await act(async () => root.render(<PromptOptimizerPanel {...props} />));
  await act(() => settle(8));
}

const title = () => container.querySelector('.kivo-panel-title').textContent;
const click = (selector) => act(async () => container.querySelector(selector).click());

function shellWithPreferences(preferences) {
  const saved = [];
  const shell = installFakeShell({
    answers: {
      set_app_locale: null,
      get_global_shortcut_status: { shortcut: 'Alt+Space', registered: true, error: null },
      get_magic_shortcut_status: { shortcut: 'Alt+E', registered: false, error: null },
      get_user_preferences: { existsOnDisk: preferences !== null, preferences },
      save_user_preferences: ({ preferences: record }) => {
        saved.push(record);
        return record;
      },
    },
  });
  return { shell, saved };
}

let teardown;
beforeEach(() => {
  localStorage.clear();
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => teardown());

describe('panel locale inside the application', () => {
  it('adopts the locale of preferences on disk over page storage and stores it for the other pages', async () => {
    localStorage.setItem('kivo_locale_v1', 'zh-CN');
    const { shell } = shellWithPreferences({ schemaVersion: 2, clientProfile: { locale: 'en' } });
    await renderPanel();
    await vi.waitFor(() => expect(title()).toBe('Prompt Optimizer'));
    expect(localStorage.getItem('kivo_locale_v1')).toBe('en');
    await vi.waitFor(() => expect(shell.commands('set_app_locale')).toEqual([{ locale: 'zh-CN' }, { locale: 'en' }]));
  });

  it('toggles: reports the new locale, saves it in the preferences and announces it on the bus', async () => {
    const { shell, saved } = shellWithPreferences({ schemaVersion: 2, clientProfile: { modelSettings: { providerMode: 'deepseek' } } });
    await renderPanel();
    expect(title()).toBe('提示词专业优化');

    await click('.kivo-lang-toggle');
    await act(() => settle(8));
    expect(title()).toBe('Prompt Optimizer');
    expect(container.querySelector('.kivo-lang-toggle').textContent).toBe('简');
    expect(shell.commands('set_app_locale').at(-1)).toEqual({ locale: 'en' });
    expect(saved.at(-1).clientProfile).toMatchObject({ locale: 'en', modelSettings: { providerMode: 'deepseek' } });
    expect(shell.emitted).toContainEqual({ event: 'kivo://bus', payload: { type: 'LOCALE_CHANGED', locale: 'en' } });
  });
});

describe('panel header', () => {
  it('drags only from the bare header and closes on Escape unless pinned', async () => {
    const onHeaderDragStart = vi.fn();
    const onClose = vi.fn();
    await renderPanel({ onHeaderDragStart, onClose, pinned: true });
    const header = container.querySelector('.kivo-panel-header');
    expect(header.classList.contains('is-draggable')).toBe(true);

    await act(async () => container.querySelector('.kivo-lang-toggle').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onHeaderDragStart).not.toHaveBeenCalled();
    await act(async () => container.querySelector('.kivo-panel-title').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(onHeaderDragStart).toHaveBeenCalledOnce();

    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(onClose).not.toHaveBeenCalled();
    const { PromptOptimizerPanel } = await import('./PromptOptimizerPanel.jsx');
    await act(async () => root.render(<PromptOptimizerPanel onClose={onClose} pinned={false} />));
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(onClose).toHaveBeenCalledOnce();
  });
});
