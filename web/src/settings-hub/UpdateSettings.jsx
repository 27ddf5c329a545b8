// The update rows of the system card and the hub's footer. The update state itself (offered
// update, checks, installs) is the panel's; these only show it and start checks.
import { useEffect, useState } from 'react';
import { UP_TO_DATE } from '../optimizer-panel/update/useAppUpdate.js';
import { useTimedFlag } from '../shared/app/useTimedFlag.js';

export { UP_TO_DATE };

/** An endpoint stays when empty or https; anything else becomes empty. */
export function normalizeEndpointInput(text) {
  const trimmed = String(text ?? '').trim();
  return trimmed === '' || trimmed.toLowerCase().startsWith('https://') ? trimmed : '';
}

export const channelOf = (preferences) => (preferences?.releaseChannel === 'beta' ? 'beta' : 'stable');

/**
 * The check's outcome as a short line in the page's language, and the native detail of a failed
 * check (which comes in the native side's own words) for a tip or a second line.
 */
export function checkOutcome(texts, update) {
  if (!update.checkStatus) return null;
  if (!update.checkErrorCode) return { line: update.checkStatus === UP_TO_DATE ? texts.updaterUpToDateText : update.checkStatus, detail: null };
  const line = update.checkErrorCode === 'UPDATE_CHECK_UNAVAILABLE' ? texts.updaterCheckUnreachableText : texts.updaterCheckFailedText;
  return { line, detail: update.checkStatus };
}

export function UpdateSettings({ texts, update, preferences, onChannel, onApplyEndpoint }) {
  const stored = preferences?.customUpdateEndpoint ?? '';
  const [endpoint, setEndpoint] = useState(stored);
  const [savedTip, flashSavedTip] = useTimedFlag();
  useEffect(() => setEndpoint(stored), [stored]);
  const channel = channelOf(preferences);
  const outcome = checkOutcome(texts, update);

  const apply = () => {
    const value = normalizeEndpointInput(endpoint);
    setEndpoint(value);
    onApplyEndpoint(value);
    flashSavedTip();
  };

  return (
    <div className="kivo-integration-block" data-testid="update-settings">
      <div className="kivo-perch-row">
        <span className="kivo-switch-title">{texts.updaterSectionTitle}</span>
        <span className="kivo-version-badge">{texts.updaterCurrentVersionBadge(update.version)}</span>
        <button type="button" className="kivo-mini-btn is-compact" disabled={update.checking} onClick={update.manualCheck}>
          {update.checking ? texts.updaterCheckingBtn : texts.updaterCheckBtn}
        </button>
      </div>
      <div className="kivo-segmented" role="tablist">
        {['stable', 'beta'].map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={channel === id}
            className={`kivo-segmented-btn${channel === id ? ' is-active' : ''}`}
            data-testid={`update-channel-${id}`}
            onClick={() => onChannel(id)}
          >
            {id === 'beta' ? texts.updaterChannelBeta : texts.updaterChannelStable}
          </button>
        ))}
      </div>
      <label className="kivo-field-label" htmlFor="kivo-update-mirror">{texts.updaterMirrorLabel}</label>
      <div className="kivo-inline-field">
        <input
          id="kivo-update-mirror"
          type="text"
          className="kivo-text-field"
          value={endpoint}
          placeholder={texts.updaterMirrorPlaceholder}
          onChange={(event) => setEndpoint(event.target.value)}
        />
        <button type="button" className="kivo-mini-btn is-compact" onClick={apply}>
          {savedTip ? texts.updaterMirrorSavedTip : texts.shortcutApplyBtn}
        </button>
      </div>
      {outcome && (
        <p className="kivo-helper-note" data-testid="update-check-status" title={outcome.detail ?? undefined}>
          {outcome.line}
          {outcome.detail && <span className="kivo-update-check-detail" data-testid="update-check-detail">{outcome.detail}</span>}
        </p>
      )}
    </div>
  );
}

export function SettingsFooter({ texts, update, preferences }) {
  const channelLabel = channelOf(preferences) === 'beta' ? texts.updaterChannelBeta : texts.updaterChannelStable;
  const outcome = checkOutcome(texts, update);
  let label = texts.updaterCheckBtn;
  let tip;
  if (update.pendingUpdate) label = texts.updaterNewVersionTitle(update.pendingUpdate.version);
  else if (update.checking) label = texts.updaterCheckingBtn;
  else if (outcome) ({ line: label, detail: tip } = outcome);
  return (
    <footer className="kivo-settings-footer" data-testid="settings-version-footer">
      <span className="kivo-settings-footer-meta">
        {texts.settingsFooterBrand(update.version, channelLabel)}
      </span>
      <button
        type="button"
        className="kivo-settings-footer-link"
        title={tip ?? undefined}
        disabled={update.checking}
        onClick={update.manualCheck}
      >
        {label}
      </button>
    </footer>
  );
}
