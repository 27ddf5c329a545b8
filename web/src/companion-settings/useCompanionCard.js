// The companion card's live data: the enabled flag through the on/off wrappers, the composed
// bundle from the config watcher (last valid one on errors), and the config path inside the app.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { loadShellCore } from '../shared/app/shellModules.js';
import {
  followCompanionEnabled, readCompanionEnabled, setCompanionEnabled,
} from '../shared/companion/companionSwitch.js';
import { composeCompanionConfig } from '../companion-config/composer.js';
import { currentCompanionBundle, lastValidCompanionBundle, watchCompanionConfig } from '../companion-config/watcher.js';

export function useCompanionEnabled() {
  const [enabled, setEnabled] = useState(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);
  const seq = useRef(0);

  useEffect(() => {
    let live = true;
    readCompanionEnabled().then((flag) => live && setEnabled(flag), () => live && setError(true));
    const stop = followCompanionEnabled((flag) => live && setEnabled(flag));
    return () => {
      live = false;
      stop();
    };
  }, []);

  // Only the newest toggle counts; a refused one shows the flag the native side really holds.
  const toggle = useCallback(async (next) => {
    const mine = ++seq.current;
    setBusy(true);
    setError(false);
    try {
      const flag = await setCompanionEnabled(next);
      if (mine === seq.current) setEnabled(flag);
    } catch {
      if (mine !== seq.current) return;
      setError(true);
      try {
        setEnabled(await readCompanionEnabled());
      } catch {
        setEnabled(null);
      }
    } finally {
      if (mine === seq.current) setBusy(false);
    }
  }, []);

  return { enabled, busy, error, toggle };
}

const initialBundle = () => composeCompanionConfig({ activeSkin: 'classic' });

export function useCompanionBundle() {
  const [state, setState] = useState(() => ({ bundle: initialBundle(), errorKind: null }));
  useEffect(() => watchCompanionConfig(
    (bundle) => setState({ bundle, errorKind: null }),
    () => {
      const lastValid = lastValidCompanionBundle();
      setState(lastValid
        ? { bundle: lastValid, errorKind: 'lastValid' }
        : { bundle: currentCompanionBundle(), errorKind: 'builtinFallback' });
    },
  ), []);
  return state;
}

export function useCompanionConfigPath() {
  const [path, setPath] = useState('');
  useEffect(() => {
    if (!isInsideApp()) return undefined;
    let live = true;
    loadShellCore()
      .then(({ invoke }) => invoke('companion_config_path', {}))
      .then((value) => live && typeof value === 'string' && setPath(value), () => {});
    return () => {
      live = false;
    };
  }, []);
  return path;
}
