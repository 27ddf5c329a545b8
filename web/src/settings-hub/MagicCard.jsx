// The magic shortcut's card: on/off, consent, idle threshold, depth, triage, default expert, the
// shortcut row and the local statistics. Every change is merged into `magicOptimize` and saved.
import { Wand2 } from 'lucide-react';
import { AUTO_ROLE, allRoles, roleLabel } from '../model-settings/roles.js';
import { MagicShortcutRow } from '../settings/shortcut-rows/ShortcutRows.jsx';
import { SettingsCard } from './SettingsHub.jsx';
import { SwitchRow } from './SwitchRow.jsx';

const DEPTHS = [['auto', 'magicDepthAuto'], ['direct', 'modeDirectShort'], ['deep', 'modeDeepShort']];
const TRIAGES = [['auto', 'magicTriageAuto'], ['on', 'magicTriageOn'], ['off', 'magicTriageOff']];

function Choice({ label, options, value, texts, onPick }) {
  return (
    <div className="kivo-magic-choice">
      <span className="kivo-field-label">{label}</span>
      <div className="kivo-segmented" role="group" aria-label={label}>
        {options.map(([id, key]) => (
          <button key={id} type="button" className={`kivo-segmented-btn${value === id ? ' is-active' : ''}`} aria-pressed={value === id} onClick={() => onPick(id)}>
            {texts[key]}
          </button>
        ))}
      </div>
    </div>
  );
}

export function MagicCard({ texts, locale, magic, customRoles, shortcutStatus, onChange, onStoreShortcut, onError }) {
  const idle = magic.idleThresholdSecs ?? 10;
  return (
    <SettingsCard
      title={<><Wand2 size={12} aria-hidden="true" /> {texts.magicSectionTitle}</>}
      testId="settings-card-magic"
      extra={<span className="kivo-version-badge">{magic.shortcut}</span>}
    >
      <SwitchRow label={texts.magicEnableLabel} hint={texts.magicEnableSubHint} checked={magic.enabled} onChange={(enabled) => onChange({ enabled })} />
      <SwitchRow
        label={texts.magicConsentLabel}
        hint={texts.magicConsentSubHint}
        checked={magic.consentGranted}
        onChange={(consentGranted) => onChange({ consentGranted })}
      />
      <label className="kivo-magic-idle">
        <span className="kivo-field-label">{texts.magicIdleSecsLabel} ({idle}s)</span>
        <input type="range" min={5} max={30} step={1} value={idle} onChange={(event) => onChange({ idleThresholdSecs: Number(event.target.value) })} />
      </label>
      <Choice label={texts.magicDepthLabel} options={DEPTHS} value={magic.thinkingMode ?? 'auto'} texts={texts} onPick={(thinkingMode) => onChange({ thinkingMode })} />
      <Choice label={texts.magicTriageLabel} options={TRIAGES} value={magic.triageMode ?? 'auto'} texts={texts} onPick={(triageMode) => onChange({ triageMode })} />
      <label className="kivo-magic-role">
        <span className="kivo-field-label">{texts.magicRoleLabel}</span>
        <select value={magic.defaultRole ?? AUTO_ROLE} onChange={(event) => onChange({ defaultRole: event.target.value })}>
          <option value={AUTO_ROLE}>{texts.autoRoleLabel}</option>
          {allRoles(customRoles).map((role) => <option key={role.id} value={role.id}>{roleLabel(role, locale)}</option>)}
        </select>
      </label>
      <MagicShortcutRow
        texts={texts}
        statusShortcut={shortcutStatus?.shortcut}
        storedShortcut={magic.shortcut}
        onStoreShortcut={onStoreShortcut}
        onError={onError}
      />
      <p className="kivo-helper-note" data-testid="magic-stats">{texts.magicStatsSummary(magic.stats)}</p>
    </SettingsCard>
  );
}
