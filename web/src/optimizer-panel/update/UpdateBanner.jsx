// The offered update at the top of the panel (and of the settings hub): notes, install progress,
// the result, and the actions that fit the moment.
import { CircleArrowDown, ExternalLink, ShieldAlert, X } from 'lucide-react';
import { progressPercent, progressText } from './progressText.js';

export function UpdateBanner({ update: state, texts, locale }) {
  const { pendingUpdate: update, installing, progress, installResult, install, dismiss, openManualDownload } = state;
  if (!update) return null;
  const mandatory = update.mandatory === true;
  const succeeded = installResult?.ok === true;
  const manual = installResult?.requiresManualDownload === true && Boolean(installResult?.fallbackBrowserUrl);
  const canDismiss = !mandatory && !installing;

  let action = null;
  if (manual) {
    action = (
      <button type="button" className="kivo-primary-btn" onClick={openManualDownload}>
        <ExternalLink size={11} />
        {texts.updaterManualDownloadBtn}
      </button>
    );
  } else if (!succeeded) {
    action = (
      <button type="button" className="kivo-primary-btn" disabled={installing} onClick={install}>
        {installing ? texts.updaterInstallingBtn : texts.updaterInstallBtn}
      </button>
    );
  }

  return (
    <div
      className={`kivo-update-banner${mandatory ? ' is-mandatory' : ''}`}
      role={mandatory ? 'alertdialog' : 'status'}
      data-testid="update-banner"
    >
      <div className="kivo-update-head">
        <span className="kivo-update-title-wrap">
          {mandatory ? <ShieldAlert size={13} color="#d97706" /> : <CircleArrowDown size={13} color="var(--role-accent)" />}
          {texts.updaterNewVersionTitle(String(update.version ?? '').trim())}
          {mandatory && <span className="kivo-update-mandatory-pill">{texts.updaterMandatoryBadge}</span>}
        </span>
        {canDismiss && (
          <button type="button" className="kivo-update-close" aria-label={texts.updaterLaterBtn} title={texts.updaterLaterBtn} onClick={dismiss}>
            <X size={12} />
          </button>
        )}
      </div>
      {typeof update.notes === 'string' && update.notes !== '' && <div className="kivo-update-notes">{update.notes}</div>}
      {installing && (
        <>
          <div className="kivo-update-progress-track">
            <div className="kivo-update-progress-bar" style={{ width: `${progressPercent(progress)}%` }} />
          </div>
          <div className="kivo-update-progress-text">{progressText(progress, locale)}</div>
        </>
      )}
      {installResult && (
        <div className={`kivo-conn-status ${succeeded ? 'is-ok' : 'is-err'}`}>{installResult.message}</div>
      )}
      <div className="kivo-update-actions">
        {canDismiss && !succeeded && (
          <button type="button" className="kivo-link-btn" onClick={dismiss}>
            {texts.updaterLaterBtn}
          </button>
        )}
        {action}
      </div>
    </div>
  );
}
