// Which frame the panel body shows: the onboarding wizard, the settings hub or the main view, and
// the hub's tab. The wizard shows only while the hub is closed; the hub covers it while open.
import { useCallback, useEffect, useState } from 'react';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { followNativeEvent } from '../shared/app/nativeEvents.js';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../shared/bus/messages.js';

export const SETTINGS_TABS = Object.freeze(['all', 'sound', 'model', 'pet', 'system']);
export const OPEN_ONBOARDING_EVENT = 'kivo://open-onboarding';
export const OPEN_COMPANION_SETTINGS_EVENT = 'kivo://open-companion-settings';

/** What the body shows for the three flags. */
export function panelBodyView({ settingsOpen, onboardingVisible }) {
  if (onboardingVisible && !settingsOpen) return 'onboarding';
  return settingsOpen ? 'settings' : 'main';
}

export function useSettingsHub({ bus = crossWindowBus } = {}) {
  const [state, setState] = useState({ settingsOpen: false, onboardingVisible: false, settingsTab: 'all' });

  const openHub = useCallback((tab = 'all') => {
    setState((s) => ({ ...s, settingsOpen: true, settingsTab: SETTINGS_TABS.includes(tab) ? tab : 'all' }));
  }, []);
  const closeHub = useCallback(() => setState((s) => ({ ...s, settingsOpen: false })), []);
  const toggleHub = useCallback(() => {
    setState((s) => (s.settingsOpen ? { ...s, settingsOpen: false } : { ...s, settingsOpen: true, settingsTab: 'all' }));
  }, []);
  const setTab = useCallback((tab) => {
    if (SETTINGS_TABS.includes(tab)) setState((s) => ({ ...s, settingsTab: tab }));
  }, []);
  const showOnboarding = useCallback(() => setState((s) => ({ ...s, settingsOpen: false, onboardingVisible: true })), []);
  const hideOnboarding = useCallback(() => setState((s) => ({ ...s, onboardingVisible: false })), []);
  const openCompanionSettings = useCallback(() => {
    setState((s) => ({ ...s, onboardingVisible: false, settingsOpen: true, settingsTab: 'pet' }));
  }, []);

  useEffect(() => {
    const stops = [];
    if (isInsideApp()) {
      stops.push(followNativeEvent(OPEN_ONBOARDING_EVENT, showOnboarding));
      stops.push(followNativeEvent(OPEN_COMPANION_SETTINGS_EVENT, openCompanionSettings));
    }
    stops.push(bus.subscribe((message) => {
      if (message?.type === BusMessage.OPEN_COMPANION_SETTINGS) openCompanionSettings();
    }));
    return () => stops.forEach((stop) => stop?.());
  }, [bus, showOnboarding, openCompanionSettings]);

  return {
    ...state,
    view: panelBodyView(state),
    openHub, closeHub, toggleHub, setTab, showOnboarding, hideOnboarding, openCompanionSettings,
  };
}
