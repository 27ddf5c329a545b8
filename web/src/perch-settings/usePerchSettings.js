// The panel's one perch state, shared by the settings hub and the onboarding's perch step. While
// either view is open inside the application it refreshes on focus and visibility changes, and
// every 1.5 s until Accessibility is trusted, so the badge appears once the user grants it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { loadShellCore } from '../shared/app/shellModules.js';

export const PERCH_POLL_MS = 1500;
export const INITIAL_PERCH_STATE = Object.freeze({
  autoPerchEnabled: true,
  accessibilityTrusted: false,
  currentlyPerched: false,
});

async function invoke(command, args = {}) {
  const shell = await loadShellCore();
  return shell.invoke(command, args);
}

const answerOrNull = (promise) => promise.then((value) => value ?? null, () => null);

const isPerchStatus = (value) => value && typeof value === 'object' && typeof value.autoPerchEnabled === 'boolean';

/**
 * `active`: the hub or the wizard is open. `focusSignal` changes when the panel is focused again.
 * `onPreferences(record)` receives a preferences answer that carries `magicOptimize`.
 */
export function usePerchSettings({ active, focusSignal = 0, onPreferences } = {}) {
  const [perch, setPerch] = useState(INITIAL_PERCH_STATE);
  const onPreferencesRef = useRef(onPreferences);
  onPreferencesRef.current = onPreferences;
  const trusted = perch.accessibilityTrusted;

  useEffect(() => {
    if (!active || !isInsideApp()) return undefined;
    let live = true;
    let timer = null;
    const refresh = () => {
      if (!live || document.hidden) return;
      Promise.all([answerOrNull(invoke('get_perch_settings')), answerOrNull(invoke('get_user_preferences'))])
        .then(([status, preferences]) => {
          if (!live) return;
          if (isPerchStatus(status)) setPerch(status);
          const record = preferences?.preferences ?? preferences;
          if (record && typeof record === 'object' && record.magicOptimize) onPreferencesRef.current?.(record);
        });
    };
    refresh();
    if (!trusted) timer = setInterval(refresh, PERCH_POLL_MS);
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', refresh);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', refresh);
    };
  }, [active, focusSignal, trusted]);

  // Only the newest toggle's answer counts; a refused one puts the switch back to what the native
  // side really holds and says why.
  const toggleSeq = useRef(0);
  const [error, setError] = useState('');
  const setAutoPerch = useCallback((enabled) => {
    const seq = ++toggleSeq.current;
    setError('');
    setPerch((state) => ({ ...state, autoPerchEnabled: enabled }));
    if (!isInsideApp()) return;
    invoke('set_auto_perch_enabled', { enabled }).then(
      (status) => {
        if (seq === toggleSeq.current && isPerchStatus(status)) setPerch(status);
      },
      (reason) => {
        if (seq !== toggleSeq.current) return;
        setError(String(reason?.message ?? reason));
        answerOrNull(invoke('get_perch_settings')).then((status) => {
          if (seq === toggleSeq.current && isPerchStatus(status)) setPerch(status);
        });
      },
    );
  }, []);

  // The user's click: the answer carries what the request did ("accessibilityRequest"), which the
  // rows say in words; a refused call says why.
  const [accessRequest, setAccessRequest] = useState(null);
  const requestAccessibility = useCallback(() => {
    if (!isInsideApp()) return;
    setError('');
    invoke('request_accessibility_permission').then(
      (status) => {
        if (!isPerchStatus(status)) return;
        setPerch(status);
        const request = status.accessibilityRequest;
        setAccessRequest(request && typeof request === 'object' ? request : null);
      },
      (reason) => {
        setAccessRequest(null);
        setError(String(reason?.message ?? reason));
      },
    );
  }, []);

  return { perch, error, accessRequest, setAutoPerch, requestAccessibility };
}
