import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { en } from '../shared/i18n/en.js';
import { zhCN } from '../shared/i18n/zhCN.js';
import { installFakeShell, settle } from '../test-support/fakeShell.js';
import { mountTestRoot } from '../test-support/reactRoot.js';
import { PerchSettingsBlock, PerchStep } from './PerchRows.jsx';
import { usePerchSettings } from './usePerchSettings.js';

let root;
let container;
let teardown;
beforeEach(() => {
  ({ root, container, teardown } = mountTestRoot());
});
afterEach(async () => {
  await teardown();
});

const status = (trusted, request) => ({
  autoPerchEnabled: true, accessibilityTrusted: trusted, currentlyPerched: false, targetApp: null, targetSource: null,
  ...(request ? { accessibilityRequest: request } : {}),
});

function Rows({ texts, View }) {
  const perchSettings = usePerchSettings({ active: true });
  return <View texts={texts} perchSettings={perchSettings} />;
}

const text = (id) => container.querySelector(`[data-testid="${id}"]`)?.textContent ?? null;

async function clickGrant() {
  await act(async () => container.querySelector('[data-testid="perch-ax-grant"]').click());
  await act(() => settle(5));
}

describe('the accessibility button says what it did', () => {
  it.each([
    ['zh-CN', zhCN, PerchStep],
    ['en', en, PerchSettingsBlock],
  ])('%s: what is needed before, turned on and what to restart after', async (_, texts, View) => {
    let trusted = false;
    const shell = installFakeShell({
      answers: {
        get_perch_settings: () => status(trusted),
        get_user_preferences: {},
        request_accessibility_permission: () => {
          trusted = true;
          return status(true, { outcome: 'turned_on', reason: null, restartApps: ['Firefox', 'Терминал'] });
        },
      },
    });
    await act(async () => root.render(<Rows texts={texts} View={View} />));
    await act(() => settle(5));
    expect(text('perch-ax-needs')).toBe(texts.perchAxNeedsNote);
    expect(text('perch-ax-outcome')).toBeNull();

    await clickGrant();
    expect(shell.commands('request_accessibility_permission')).toHaveLength(1);
    expect(text('perch-ax-outcome')).toBe(
      `${texts.perchAxTurnedOn} ${texts.perchAxRestartApps(['Firefox', 'Терминал'])}`,
    );
    expect(text('perch-ax-outcome')).toContain('Firefox');
    expect(text('perch-ax-needs')).toBeNull();
  });

  it.each([
    ['refused', 'perchAxRefused'],
    ['no_session_bus', 'perchAxNoSessionBus'],
    ['not_answering', 'perchAxNotAnswering'],
    ['something new', 'perchAxRefused'],
  ])('says why it cannot be done here (%s) in both locales', async (reason, key) => {
    installFakeShell({
      answers: {
        get_perch_settings: status(false),
        get_user_preferences: {},
        request_accessibility_permission: status(false, { outcome: 'unavailable', reason, restartApps: [] }),
      },
    });
    for (const texts of [zhCN, en]) {
      await act(async () => root.render(<Rows key={texts.perchAxRefused} texts={texts} View={PerchStep} />));
      await act(() => settle(5));
      await clickGrant();
      expect(text('perch-ax-outcome')).toBe(texts[key]);
      expect(container.querySelector('[data-testid="perch-ax-outcome"]').className).toContain('is-err');
      expect(container.querySelector('[data-testid="perch-ax-grant"]')).not.toBeNull();
    }
  });
});
