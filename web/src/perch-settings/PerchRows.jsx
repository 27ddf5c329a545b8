// The perch switch and the Accessibility state, in the settings hub and in the onboarding.
import { CheckCircle2, ShieldCheck, Sparkles } from 'lucide-react';
import { SwitchRow } from '../settings-hub/SwitchRow.jsx';
import { shortcutDisplay } from '../shared/i18n/keyNames.js';
import { DEFAULT_PANEL_SHORTCUT } from '../settings/shortcut-rows/ShortcutRows.jsx';

function AccessibilityRow({ texts, perch, onGrant, primary = false, withIcon = false }) {
  return (
    <div className="kivo-perch-row">
      <span className="kivo-helper-note">{texts.perchHelperHint}</span>
      {perch.accessibilityTrusted ? (
        <span className="kivo-ax-ok-badge" data-testid="perch-ax-badge">
          {withIcon && <CheckCircle2 size={10} aria-hidden="true" />} {texts.perchAxGrantedBadge}
        </span>
      ) : (
        <button
          type="button"
          className={`kivo-mini-btn is-compact${primary ? ' is-primary' : ''}`}
          data-testid="perch-ax-grant"
          onClick={onGrant}
        >
          {texts.perchAxGrantBtn}
        </button>
      )}
    </div>
  );
}

/** The hub's block; the caller shows it only inside the application. */
export function PerchSettingsBlock({ texts, perchSettings }) {
  const { perch, error, setAutoPerch, requestAccessibility } = perchSettings;
  return (
    <div className="kivo-integration-block" data-testid="perch-settings-block">
      <div className="kivo-perch-row">
        <SwitchRow
          compact
          grow
          label={texts.perchToggleLabel}
          checked={perch.autoPerchEnabled}
          testId="perch-switch"
          onChange={setAutoPerch}
        />
      </div>
      <AccessibilityRow texts={texts} perch={perch} onGrant={requestAccessibility} />
      {error && <p className="kivo-conn-status is-err" role="alert">{error}</p>}
    </div>
  );
}

/** `panelShortcut`: the panel shortcut in force (the default until the native side reports one). */
export function PerchStep({ texts, perchSettings, panelShortcut }) {
  const { perch, error, setAutoPerch, requestAccessibility } = perchSettings;
  return (
    <section className="kivo-onboarding-card" data-testid="onboarding-perch-step">
      <header className="kivo-settings-card-head">
        <span className="kivo-settings-card-title">
          <ShieldCheck size={12} aria-hidden="true" /> {texts.onboardingStep3Title}
        </span>
        {perch.accessibilityTrusted && <span className="kivo-ax-ok-badge">{texts.perchAxGrantedBadge}</span>}
      </header>
      <p className="kivo-helper-note">{texts.onboardingStep3Desc}</p>
      <SwitchRow compact label={texts.perchToggleLabel} checked={perch.autoPerchEnabled} onChange={setAutoPerch} />
      <AccessibilityRow texts={texts} perch={perch} onGrant={requestAccessibility} primary withIcon />
      {error && <p className="kivo-conn-status is-err" role="alert">{error}</p>}
      <div className="kivo-onboarding-tip-box">
        <Sparkles size={11} aria-hidden="true" /> {texts.onboardingRailTip(shortcutDisplay(panelShortcut || DEFAULT_PANEL_SHORTCUT))}
      </div>
    </section>
  );
}
