import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, settle } from '../test-support/fakeShell.js';
import { mountTestRoot } from '../test-support/reactRoot.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { OnboardingWizard } from './OnboardingWizard.jsx';
import { SettingsHub, cardsForTab } from './SettingsHub.jsx';
import { panelBodyView, useSettingsHub } from './useSettingsHub.js';

const texts = UiDictionary.en;
let container;
let root;
let teardown;
beforeEach(() => {
  ({ container, root, teardown } = mountTestRoot());
});
afterEach(() => teardown());

const q = (selector) => container.querySelector(selector);
const click = (selector) => act(async () => q(selector).click());

describe('settings hub frame', () => {
  it.each([
    ['all', ['sound', 'model', 'pet', 'magic', 'system']],
    ['system', ['magic', 'system']],
    ['pet', ['pet']],
    ['sound', ['sound']],
  ])('tab %s shows %j', (tab, cards) => {
    expect(cardsForTab(tab)).toEqual(cards);
  });

  it('renders the cards of the tab after the banner and marks the active pill', async () => {
    const cards = Object.fromEntries(['sound', 'model', 'pet', 'magic', 'system'].map((n) => [n, <p data-card={n}>{n}</p>]));
    const onTab = vi.fn();
    await act(async () => root.render(
      <SettingsHub texts={texts} tab="system" onTab={onTab} banner={<p data-banner="1" />} cards={cards} footer={<footer />} />,
    ));
    expect([...container.querySelectorAll('[data-card]')].map((n) => n.dataset.card)).toEqual(['magic', 'system']);
    expect(q('.kivo-settings-scroll').firstChild.dataset.banner).toBe('1');
    expect(q('[data-testid="settings-tab-system"]').className).toContain('is-active');
    await click('[data-testid="settings-tab-pet"]');
    expect(onTab).toHaveBeenCalledWith('pet');
  });
});

describe('onboarding wizard', () => {
  const steps = [<p>model</p>, <p>sound</p>, <p>perch</p>];

  it('walks the steps, with no Back on the first and Finish on the last', async () => {
    const onComplete = vi.fn();
    const onSkip = vi.fn();
    await act(async () => root.render(<OnboardingWizard texts={texts} steps={steps} onSkip={onSkip} onComplete={onComplete} />));
    const buttons = () => [...q('.kivo-onboarding-footer').querySelectorAll('button')].map((b) => b.textContent.trim());
    expect(buttons()).toEqual(['Next']);
    await click('.kivo-onboarding-next-btn');
    expect(buttons()).toEqual(['Back', 'Next']);
    expect(q('.kivo-onboarding-dot').className).toContain('is-done');
    // A forward jump by the third dot shows Finish at once.
    await act(async () => container.querySelectorAll('.kivo-onboarding-dot')[2].click());
    expect(buttons()).toEqual(['Back', 'Finish & Start ✦']);
    expect(q('[data-step]').textContent).toBe('perch');
    await click('[data-testid="onboarding-finish"]');
    await click('[data-testid="onboarding-skip"]');
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(onSkip).toHaveBeenCalledTimes(1);
  });
});

describe('which frame the panel shows', () => {
  it.each([
    [{ settingsOpen: false, onboardingVisible: false }, 'main'],
    [{ settingsOpen: true, onboardingVisible: false }, 'settings'],
    [{ settingsOpen: false, onboardingVisible: true }, 'onboarding'],
    [{ settingsOpen: true, onboardingVisible: true }, 'settings'],
  ])('%j → %s', (flags, view) => {
    expect(panelBodyView(flags)).toBe(view);
  });

  function Probe({ onState }) {
    onState(useSettingsHub());
    return null;
  }

  it('follows the native open-onboarding and open-companion-settings events', async () => {
    const shell = installFakeShell({ answers: {} });
    let hub;
    await act(async () => root.render(<Probe onState={(s) => { hub = s; }} />));
    await act(() => settle(6));
    await act(async () => hub.openHub('sound'));
    expect(hub.view).toBe('settings');
    await act(async () => shell.deliver('kivo://open-onboarding', null));
    expect(hub.view).toBe('onboarding');
    // Opening the hub only covers the wizard; closing it shows the wizard again.
    await act(async () => hub.toggleHub());
    expect([hub.view, hub.settingsTab]).toEqual(['settings', 'all']);
    await act(async () => hub.closeHub());
    expect(hub.view).toBe('onboarding');
    await act(async () => shell.deliver('kivo://open-companion-settings', null));
    expect([hub.view, hub.settingsTab, hub.onboardingVisible]).toEqual(['settings', 'pet', false]);
  });
});
