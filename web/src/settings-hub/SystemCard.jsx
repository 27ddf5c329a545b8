// The system card: panel habits, the agent bridge, perching, the panel shortcut, the onboarding
// guide and the update settings, in that order.
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { SettingsCard } from './SettingsHub.jsx';
import { SwitchRow } from './SwitchRow.jsx';

export function OnboardingReopenBlock({ texts, onReopen }) {
  return (
    <div className="kivo-integration-block">
      <span className="kivo-switch-title">{texts.onboardingReopenLabel}</span>
      <p className="kivo-helper-note">{texts.onboardingReopenHint}</p>
      <button type="button" className="kivo-mini-btn is-compact" data-testid="onboarding-reopen" onClick={onReopen}>
        {texts.onboardingReopenBtn}
      </button>
    </div>
  );
}

/**
 * Slots are elements built by the panel: `agentBridge`, `perch` (shown only inside the
 * application), `panelShortcut`, `updates`.
 */
export function SystemCard({ texts, autoClearOnOpen, onAutoClear, agentBridge, perch, panelShortcut, updates, onReopenOnboarding }) {
  return (
    <SettingsCard title={texts.settingsSystemSectionTitle} testId="settings-card-system">
      <SwitchRow
        label={texts.autoClearToggleLabel}
        hint={texts.autoClearSubHint}
        checked={autoClearOnOpen}
        testId="auto-clear-switch"
        onChange={onAutoClear}
      />
      {agentBridge}
      {isInsideApp() && perch}
      {panelShortcut}
      <OnboardingReopenBlock texts={texts} onReopen={onReopenOnboarding} />
      {updates}
    </SettingsCard>
  );
}
