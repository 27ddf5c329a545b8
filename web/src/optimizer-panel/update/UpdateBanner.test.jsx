import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { UiDictionary } from '../../shared/i18n/UiDictionary.js';
import { installFakeShell, settle } from '../../test-support/fakeShell.js';
import { mountTestRoot } from '../../test-support/reactRoot.js';
import { UpdateBanner } from './UpdateBanner.jsx';
import { UP_TO_DATE, useAppUpdate } from './useAppUpdate.js';

let container;
let root;
let teardown;
let state;
let installAnswer;

const offer = (extra = {}) => ({ version: ' 9.9.9 ', notes: 'Line one\nLine two', mandatory: false, fallbackBrowserUrl: 'https://x/#dl', ...extra });

function Harness() {
  state = useAppUpdate();
  return <UpdateBanner update={state} texts={UiDictionary.en} locale="en" />;
}

function shell(check = { available: false }) {
  return installFakeShell({
    answers: {
      get_app_update_config: { currentVersion: 'v2.1.9' },
      check_app_update: () => check,
      download_and_install_update: () => new Promise((resolve, reject) => { installAnswer = { resolve, reject }; }),
    },
  });
}

async function render() {
  await act(async () => root.render(<Harness />));
  await act(() => settle(8));
}

const banner = () => container.querySelector('[data-testid="update-banner"]');
const offerUpdate = (fake, update) => act(async () => {
  fake.deliver('kivo://update-available', { available: true, update });
  await settle(2);
});

beforeEach(() => {
  localStorage.clear();
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => teardown());

describe('update banner', () => {
  it('shows an offer with its notes, takes the running version, and remembers a dismissal', async () => {
    const fake = shell();
    await render();
    expect(state.version).toBe('2.1.9');
    expect(banner()).toBeNull();
    await offerUpdate(fake, offer());
    expect(banner().getAttribute('role')).toBe('status');
    expect(container.querySelector('.kivo-update-notes').textContent).toBe('Line one\nLine two');

    await act(async () => container.querySelector('.kivo-update-close').click());
    expect(banner()).toBeNull();
    expect(localStorage.getItem('kivo_dismissed_update_ver_v1')).toBe('9.9.9');
    await offerUpdate(fake, offer());
    expect(banner()).toBeNull();
    // A payload without an update changes nothing; a mandatory one ignores the dismissal and cannot be dismissed.
    await offerUpdate(fake, offer({ mandatory: true }));
    expect(banner().getAttribute('role')).toBe('alertdialog');
    expect(container.querySelector('.kivo-update-close')).toBeNull();
    expect([...container.querySelectorAll('.kivo-update-actions button')].map((b) => b.textContent)).toEqual(['Download & Install']);
  });

  it('starts each install from an empty bar, then shows the result and the manual download', async () => {
    const fake = shell();
    await render();
    await offerUpdate(fake, offer());
    await act(async () => container.querySelector('.kivo-primary-btn').click());
    const width = () => container.querySelector('.kivo-update-progress-bar').style.width;
    const text = () => container.querySelector('.kivo-update-progress-text').textContent;
    expect([width(), text()]).toEqual(['35%', 'Preparing…']);
    await act(async () => fake.deliver('kivo://update-progress', { phase: 'downloading', percent: 2 }));
    expect([width(), text()]).toEqual(['4%', 'Downloading 2%…']);
    await act(async () => fake.deliver('kivo://update-progress', { phase: 'error', percent: null }));
    await act(async () => {
      installAnswer.resolve({ ok: false, requiresManualDownload: true, fallbackBrowserUrl: 'https://x/#dl', message: 'Signature mismatch' });
      await settle(2);
    });
    expect(container.querySelector('.kivo-conn-status.is-err').textContent).toBe('Signature mismatch');
    expect(container.querySelector('.kivo-update-actions .kivo-primary-btn').textContent).toBe('Download Installer in Browser');

    // A second attempt does not show the first attempt's last phase.
    state.install();
    await act(() => settle(2));
    expect([width(), text()]).toEqual(['35%', 'Preparing…']);
    await act(async () => {
      installAnswer.reject('busy');
      await settle(2);
    });
    expect(container.querySelector('.kivo-conn-status.is-err').textContent).toBe('busy');
  });

  it('a manual check shows even a dismissed version, and reports an up-to-date or failed check', async () => {
    localStorage.setItem('kivo_dismissed_update_ver_v1', '9.9.9');
    const fake = shell({ available: true, update: offer() });
    await render();
    await act(() => state.manualCheck());
    expect(banner()).not.toBeNull();
    fake.answers.check_app_update = { available: false, errorMessage: 'Manifest unreachable' };
    await act(() => state.manualCheck());
    expect(state.checkStatus).toBe('Manifest unreachable');
    expect(state.checkErrorCode).toBe('UPDATE_CHECK_FAILED');
    fake.answers.check_app_update = { available: false };
    await act(() => state.manualCheck());
    expect(state.checkStatus).toBe(UP_TO_DATE);
    expect(state.checkErrorCode).toBe(null);
    // A refused call is a failed check, not an up-to-date one.
    fake.answers.check_app_update = () => { throw 'refused'; };
    await act(() => state.manualCheck());
    expect([state.checkStatus, state.checkErrorCode]).toEqual(['refused', 'UPDATE_CHECK_FAILED']);
  });
});
