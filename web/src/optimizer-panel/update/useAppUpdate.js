// The state of one offered update, shared by the panel's banner and the settings hub: the native
// events, the manual check, install, dismissal and the manual download.
import { useCallback, useEffect, useState } from 'react';
import { isInsideApp } from '../../shared/app/isInsideApp.js';
import { followNativeEvent } from '../../shared/app/nativeEvents.js';
import { readDismissedUpdateVersion, saveDismissedUpdateVersion } from '../../shared/storage/dismissedUpdate.js';
import { checkForUpdate, installUpdate, openUpdatePage, readUpdateConfig } from './updateCommands.js';

export const PAGE_VERSION = '2.1.7';
// Check status of a check that found nothing (shown as the up-to-date text).
export const UP_TO_DATE = 'up-to-date';

const versionText = (value) => String(value ?? '').trim().replace(/^[vV]/, '');
const trimmedVersion = (update) => String(update?.version ?? '').trim();

function isDismissed(update) {
  return update?.mandatory !== true && trimmedVersion(update) !== '' && readDismissedUpdateVersion() === trimmedVersion(update);
}

export function useAppUpdate() {
  const [version, setVersion] = useState(() => versionText(PAGE_VERSION));
  const [pendingUpdate, setPendingUpdate] = useState(null);
  const [checking, setChecking] = useState(false);
  const [checkStatus, setCheckStatus] = useState(null);
  // The errorCode of a failed check (null otherwise); checkStatus then holds the native detail.
  const [checkErrorCode, setCheckErrorCode] = useState(null);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState(null);
  const [installResult, setInstallResult] = useState(null);

  useEffect(() => {
    if (!isInsideApp()) return undefined;
    let cancelled = false;
    readUpdateConfig().then((config) => {
      if (!cancelled && typeof config?.currentVersion === 'string') setVersion(versionText(config.currentVersion));
    });
    const stops = [
      followNativeEvent('kivo://update-available', ({ payload }) => {
        const update = payload?.update;
        if (update && typeof update === 'object' && !isDismissed(update)) setPendingUpdate(update);
      }),
      followNativeEvent('kivo://update-progress', ({ payload }) => setProgress(payload ?? null)),
    ];
    return () => {
      cancelled = true;
      stops.forEach((stop) => stop());
    };
  }, []);

  const manualCheck = useCallback(async () => {
    setChecking(true);
    setCheckStatus(null);
    setCheckErrorCode(null);
    try {
      let result;
      try {
        result = await checkForUpdate(false);
      } catch (error) {
        // A refused check is a failure, not "up to date".
        setCheckStatus(typeof error === 'string' ? error : String(error?.message ?? error));
        setCheckErrorCode('UPDATE_CHECK_FAILED');
        return;
      }
      if (result?.available === true && result.update) {
        setPendingUpdate(result.update);
        setInstallResult(null);
      } else if (typeof result?.errorMessage === 'string' && result.errorMessage) {
        setCheckStatus(result.errorMessage);
        setCheckErrorCode(typeof result.errorCode === 'string' && result.errorCode ? result.errorCode : 'UPDATE_CHECK_FAILED');
      } else {
        setCheckStatus(UP_TO_DATE);
      }
    } finally {
      setChecking(false);
    }
  }, []);

  const install = useCallback(async () => {
    if (!pendingUpdate) return;
    setInstalling(true);
    setInstallResult(null);
    // A new install starts from an empty bar, not from the previous attempt's last phase.
    setProgress(null);
    try {
      setInstallResult(await installUpdate(pendingUpdate));
    } catch (error) {
      setInstallResult({ ok: false, message: typeof error === 'string' ? error : String(error?.message ?? error) });
    } finally {
      setInstalling(false);
    }
  }, [pendingUpdate]);

  const dismiss = useCallback(() => {
    if (!pendingUpdate || pendingUpdate.mandatory === true) return;
    saveDismissedUpdateVersion(trimmedVersion(pendingUpdate));
    setPendingUpdate(null);
    setInstallResult(null);
  }, [pendingUpdate]);

  const openManualDownload = useCallback(() => {
    const url = installResult?.fallbackBrowserUrl;
    if (typeof url === 'string' && url) openUpdatePage(url);
  }, [installResult]);

  return {
    version, pendingUpdate, checking, checkStatus, checkErrorCode, installing, progress, installResult,
    manualCheck, install, dismiss, openManualDownload,
  };
}
