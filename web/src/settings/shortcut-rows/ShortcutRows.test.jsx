import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { en } from '../../shared/i18n/en.js';
import { zhCN } from '../../shared/i18n/zhCN.js';
import { installFakeShell, settle } from '../../test-support/fakeShell.js';
import { mountTestRoot } from '../../test-support/reactRoot.js';
import { APPLIED_LABEL_MS, MagicShortcutRow, PanelShortcutRow, useShortcutStatuses } from './ShortcutRows.jsx';

let container;
let root;
let teardown;

beforeEach(() => {
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(async () => {
  vi.useRealTimers();
  await teardown();
});

const input = () => container.querySelector('.kivo-shortcut-row .kivo-shortcut-controls input.kivo-text-field');
const button = () => container.querySelector('.kivo-shortcut-row .kivo-shortcut-controls button.kivo-mini-btn');
const label = () => container.querySelector('.kivo-shortcut-row').firstChild.textContent;

async function render(element) {
  await act(async () => root.render(element));
}

async function type(text) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  await act(async () => {
    setter.call(input(), text);
    input().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function clickApply() {
  await act(async () => {
    button().click();
    await settle(5);
  });
}

// Microtasks only, for tests whose timers are fake.
async function clickApplyWithFakeTimers() {
  await act(async () => {
    button().click();
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

describe('panel shortcut row', () => {
  it('applies the trimmed text and shows the applied label for 1800 ms', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const shell = installFakeShell({
      answers: { update_global_shortcut: { shortcut: 'Alt+K', registered: true, error: null } },
    });
    const invoke = (command, args) => shell.invoke(command, args);
    await render(<PanelShortcutRow texts={zhCN} invoke={invoke} />);
    expect(label()).toBe(zhCN.shortcutLabel);
    expect(input().value).toBe('Alt+Space');
    expect(button().textContent).toBe(zhCN.shortcutApplyBtn);

    await type('  Alt+K ');
    await clickApplyWithFakeTimers();
    expect(shell.commands('update_global_shortcut')).toEqual([{ shortcut: 'Alt+K' }]);
    expect(button().textContent).toBe(zhCN.shortcutApplied);
    expect(input().value).toBe('  Alt+K ');

    await act(async () => vi.advanceTimersByTime(APPLIED_LABEL_MS - 1));
    expect(button().textContent).toBe(zhCN.shortcutApplied);
    await act(async () => vi.advanceTimersByTime(1));
    expect(button().textContent).toBe(zhCN.shortcutApplyBtn);
  });

  it('sends a rejection to the error bar and does nothing for blank text or outside the app', async () => {
    const shell = installFakeShell({
      answers: {
        update_global_shortcut: () => {
          throw '无法注册面板快捷键「Ctrl+J」（可能已被占用）: taken';
        },
      },
    });
    const errors = [];
    await render(<PanelShortcutRow texts={en} statusShortcut="Alt+S" onError={(text) => errors.push(text)} />);
    expect(input().value).toBe('Alt+S');
    await type('Ctrl+J');
    await clickApply();
    expect(errors).toEqual(['无法注册面板快捷键「Ctrl+J」（可能已被占用）: taken']);
    expect(button().textContent).toBe(en.shortcutApplyBtn);

    await type('   ');
    await clickApply();
    expect(shell.commands('update_global_shortcut')).toHaveLength(1);

    delete window.__KIVO_INTERNALS__;
    await type('Alt+L');
    await clickApply();
    expect(shell.commands('update_global_shortcut')).toHaveLength(1);
  });
});

describe('magic shortcut row', () => {
  it('shows the accepted shortcut, stores and saves it, then shows the applied label', async () => {
    const shell = installFakeShell({
      answers: { update_magic_shortcut: { shortcut: 'Ctrl+M', registered: true, error: null } },
    });
    const stored = [];
    await render(
      <MagicShortcutRow texts={en} storedShortcut="Alt+Q" onStoreShortcut={(s, options) => stored.push([s, options])} />,
    );
    expect(label()).toBe(en.magicShortcutLabel);
    expect(input().value).toBe('Alt+Q');
    await type(' ctrl + m ');
    await clickApply();
    expect(shell.commands('update_magic_shortcut')).toEqual([{ shortcut: 'ctrl + m' }]);
    expect(input().value).toBe('Ctrl+M');
    expect(stored).toEqual([['Ctrl+M', { save: true }]]);
    expect(button().textContent).toBe(en.shortcutApplied);
  });

  it('keeps the typed text when the reply has no shortcut and reports rejections', async () => {
    let answer = {};
    installFakeShell({
      answers: {
        update_magic_shortcut: () => {
          if (answer instanceof Error) throw answer;
          return answer;
        },
      },
    });
    const stored = [];
    const errors = [];
    await render(
      <MagicShortcutRow texts={en} onStoreShortcut={(s) => stored.push(s)} onError={(text) => errors.push(text)} />,
    );
    await type('Alt+W');
    await clickApply();
    expect(stored).toEqual(['Alt+W']);

    answer = new Error('魔法快捷键「Alt+Space」不能与打开面板快捷键相同');
    await type('Alt+Space');
    await clickApply();
    expect(errors).toEqual(['魔法快捷键「Alt+Space」不能与打开面板快捷键相同']);
    expect(stored).toEqual(['Alt+W']);
  });

  it('in the browser preview stores the text in the model without calling the native side', async () => {
    const stored = [];
    await render(<MagicShortcutRow texts={zhCN} onStoreShortcut={(s, options) => stored.push([s, options])} />);
    expect(input().value).toBe('Alt+E');
    await type(' Alt+R ');
    await clickApply();
    expect(stored).toEqual([['Alt+R', { save: false }]]);
    expect(button().textContent).toBe(zhCN.shortcutApplied);
  });
});

describe('shortcut statuses', () => {
  function Probe({ locale, report }) {
    const statuses = useShortcutStatuses(locale, report);
    return <span id="probe">{`${statuses.panel?.shortcut ?? '-'} ${statuses.magic?.shortcut ?? '-'}`}</span>;
  }

  it('are fetched after the locale report and again when the locale changes', async () => {
    const report = vi.fn(async (locale) => ({
      panel: { shortcut: locale === 'en' ? 'Alt+S' : 'Alt+Space', registered: true, error: null },
      magic: null,
    }));
    await render(<Probe locale="zh-CN" report={report} />);
    await act(() => settle(3));
    expect(container.querySelector('#probe').textContent).toBe('Alt+Space -');
    await render(<Probe locale="en" report={report} />);
    await act(() => settle(3));
    expect(container.querySelector('#probe').textContent).toBe('Alt+S -');
    expect(report.mock.calls.map((call) => call[0])).toEqual(['zh-CN', 'en']);
  });
});
