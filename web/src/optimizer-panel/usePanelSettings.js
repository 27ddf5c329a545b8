// The panel's settings state: the preferences record, the model settings (keys held in memory
// only), the custom roles and the depth map; loaded from the native preferences at start, kept
// current with every change another writer stores, and saved (the changed fields only) on every
// change the panel makes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../shared/bus/messages.js';
import { readPreferencesMirror } from '../shared/preferences/index.js';
import { normalizeCustomPersona, readCustomPersonas, saveCustomPersonas } from '../shared/storage/customPersonas.js';
import { isPlainObject } from '../shared/storage/localStore.js';
import { saveStoredLocale } from '../shared/storage/locale.js';
import { normalizeModelSettings, readModelSettings, saveModelSettings } from '../shared/storage/modelSettings.js';
import { readThinkingDepthMap, sanitizeDepthMap, saveThinkingDepthMap } from '../shared/storage/thinkingDepth.js';
import {
  currentPanelPreferences, followPanelPreferences, loadPanelPreferences, savePanelPreferences,
} from './panelPreferences.js';

// Text fields save once typing pauses, not on every key.
const FIELD_SAVE_DELAY_MS = 400;

export function usePanelSettings(locale, setLocale, bus = crossWindowBus) {
  const [preferences, setPreferences] = useState(readPreferencesMirror);
  const [modelSettings, setModelSettings] = useState(readModelSettings);
  const [customRoles, setCustomRoles] = useState(readCustomPersonas);
  const [depthMap, setDepthMap] = useState(readThinkingDepthMap);
  // Set once the first load has answered, so the panel can tell whether onboarding is due.
  const [loaded, setLoaded] = useState(false);
  const live = useRef(null);
  live.current = { locale, modelSettings, customRoles, depthMap };
  const pendingKeys = useRef(new Set());
  const fieldTimer = useRef(null);

  const profile = useCallback(() => {
    const { locale: l, modelSettings: m, customRoles: c, depthMap: d } = live.current;
    return { locale: l, modelSettings: normalizeModelSettings(m), customPersonas: c, thinkingDepthMap: d };
  }, []);

  const save = useCallback(
    (update = (record) => record, editedKeys = []) =>
      savePanelPreferences(update, profile, { editedKeys })
        .then((saved) => {
          setPreferences(saved);
          return saved;
        })
        .catch(() => null),
    [profile],
  );

  // A change reaches the state only at the next render; a save made now reads it from here.
  const stage = (values) => {
    live.current = { ...live.current, ...values };
  };

  useEffect(() => {
    let cancelled = false;
    loadPanelPreferences(profile())
      .then(({ existsOnDisk, preferences: record }) => {
        if (cancelled) return;
        setPreferences(record);
        setLoaded(true);
        const stored = record?.clientProfile;
        if (!existsOnDisk || !isPlainObject(stored)) return;
        if (stored.locale === 'en' || stored.locale === 'zh-CN') {
          setLocale(stored.locale);
          saveStoredLocale(stored.locale);
        }
        if (isPlainObject(stored.modelSettings)) {
          const settings = normalizeModelSettings(stored.modelSettings);
          setModelSettings(settings);
          saveModelSettings(settings);
        }
        if (Array.isArray(stored.customPersonas)) {
          const roles = stored.customPersonas.filter(isPlainObject).map(normalizeCustomPersona);
          setCustomRoles(roles);
          saveCustomPersonas(roles);
        }
        if (isPlainObject(stored.thinkingDepthMap)) {
          const map = sanitizeDepthMap(stored.thinkingDepthMap);
          setDepthMap(map);
          saveThinkingDepthMap(map);
        }
      })
      .catch(() => {});
    return () => {
      cancelled = true;
    };
  }, [profile, setLocale]);

  // The stored record changed (another writer, or this panel's save answered).
  useEffect(() => followPanelPreferences((record) => record && setPreferences(record)), []);

  useEffect(
    () =>
      bus.subscribe((message) => {
        if (message?.type === BusMessage.PERSONAS_UPDATED) setCustomRoles(readCustomPersonas());
      }),
    [bus],
  );

  const flushFieldSave = useCallback(() => {
    clearTimeout(fieldTimer.current);
    fieldTimer.current = null;
    const keys = [...pendingKeys.current];
    pendingKeys.current.clear();
    return save(undefined, keys);
  }, [save]);

  useEffect(() => () => fieldTimer.current && flushFieldSave(), [flushFieldSave]);

  /** Merges a change into the model settings; text edits save after a pause, the rest at once. */
  const changeModelSettings = useCallback(
    (patch, { typing = false } = {}) => {
      const next = { ...live.current.modelSettings, ...patch };
      stage({ modelSettings: next });
      setModelSettings(next);
      saveModelSettings(next);
      for (const key of ['deepseekApiKey', 'customApiKey']) if (key in patch) pendingKeys.current.add(key);
      clearTimeout(fieldTimer.current);
      if (typing) fieldTimer.current = setTimeout(flushFieldSave, FIELD_SAVE_DELAY_MS);
      else flushFieldSave();
    },
    [flushFieldSave],
  );

  // Shows a new value, keeps it in page storage and saves the preferences with it.
  const adopt = useCallback(
    (key, value, setState, store) => {
      stage({ [key]: value });
      setState(value);
      store(value);
      save();
    },
    [save],
  );

  const changeCustomRoles = useCallback(
    (roles) => {
      adopt('customRoles', roles, setCustomRoles, saveCustomPersonas);
      bus.emit({ type: BusMessage.PERSONAS_UPDATED });
    },
    [adopt, bus],
  );

  const changeDepthMap = useCallback((map) => adopt('depthMap', map, setDepthMap, saveThinkingDepthMap), [adopt]);

  /** Saves the record with `update` applied (flags, magic settings) and shows it at once. */
  const changePreferences = useCallback(
    (update) => {
      setPreferences((record) => update(record));
      return save(update);
    },
    [save],
  );

  /** Like changePreferences, but a refused save shows the stored record again and rejects with why. */
  const changePreferencesOrRevert = useCallback(
    (update) => {
      setPreferences((record) => update(record));
      return savePanelPreferences(update, profile)
        .then((saved) => {
          setPreferences(saved);
          return saved;
        })
        .catch((error) => {
          const stored = currentPanelPreferences();
          if (stored) setPreferences(stored);
          throw typeof error === 'string' ? error : String(error?.message ?? error);
        });
    },
    [profile],
  );

  /** Shows a record change without saving it (answers the native side already holds). */
  const adoptPreferences = useCallback((update) => setPreferences((record) => update(record)), []);

  const saveLocale = useCallback(
    (next) => {
      stage({ locale: next });
      return save();
    },
    [save],
  );

  return {
    loaded,
    preferences,
    modelSettings,
    customRoles,
    depthMap,
    changeModelSettings,
    changeCustomRoles,
    changeDepthMap,
    changePreferences,
    changePreferencesOrRevert,
    adoptPreferences,
    saveLocale,
  };
}
