// The panel's settings state: the preferences record, the model settings (keys held in memory
// only), the custom roles and the depth map; loaded from the native preferences at start, kept
// current with every change another writer stores (another panel page included), and saved (the
// changed fields only) on every change the panel makes. A client profile member the user is
// editing here (typed and not yet saved, or being saved) keeps the page's value until its save is
// answered; every other member follows the stored record.
import { useCallback, useEffect, useRef, useState } from 'react';
import { keepModelSettingsInPage, modelSettingsOfProfile, startingModelSettings } from '../model-settings/resolve.js';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { crossWindowBus } from '../shared/bus/CrossWindowBus.js';
import { BusMessage } from '../shared/bus/messages.js';
import { PROFILE_MEMBERS, readPreferencesMirror, sameJson, valueAt as memberOf } from '../shared/preferences/index.js';
import { normalizeCustomPersona, readCustomPersonas, saveCustomPersonas } from '../shared/storage/customPersonas.js';
import { isPlainObject } from '../shared/storage/localStore.js';
import { reportKeepingTrouble } from '../shared/storage/keepingTrouble.js';
import { saveStoredLocale } from '../shared/storage/locale.js';
import { normalizeModelSettings } from '../shared/storage/modelSettings.js';
import { readThinkingDepthMap, sanitizeDepthMap, saveThinkingDepthMap } from '../shared/storage/thinkingDepth.js';
import {
  adoptStoredChange, currentPanelPreferences, followPanelPreferences, loadPanelPreferences, savePanelPreferences,
} from './panelPreferences.js';

// Text fields save once typing pauses, not on every key.
const FIELD_SAVE_DELAY_MS = 400;
// A save that failed (a full disk, the program busy) is made again, more slowly each time.
const RETRY_FIRST_MS = 1000;
const RETRY_MOST_MS = 15000;

// The profile members the page holds as its own state (the triage mode follows the record).
const FOLLOWED_MEMBERS = PROFILE_MEMBERS.filter((member) => member !== 'triageMode');

export function usePanelSettings(locale, setLocale, bus = crossWindowBus) {
  const [preferences, setPreferences] = useState(readPreferencesMirror);
  const [modelSettings, setModelSettings] = useState(startingModelSettings);
  // Page storage seeds the roles (and a first record); a stored record's roles replace them.
  const [customRoles, setCustomRoles] = useState(readCustomPersonas);
  const [depthMap, setDepthMap] = useState(readThinkingDepthMap);
  // Set once the first load has answered, so the panel can tell whether onboarding is due.
  const [loaded, setLoaded] = useState(false);
  const live = useRef(null);
  live.current = { locale, modelSettings, customRoles, depthMap };
  const pendingKeys = useRef(new Set());
  const fieldTimer = useRef(null);
  // Profile members edited and not yet handed to a save, and those of each save not yet answered.
  const editedMembers = useRef(new Set());
  const savingMembers = useRef([]);
  // Record changes of saves that failed, made again (after the delay) until one gets through.
  const failedUpdates = useRef([]);
  const retry = useRef({ timer: null, delay: 0 });

  const profile = useCallback(() => {
    const { locale: l, modelSettings: m, customRoles: c, depthMap: d } = live.current;
    return { locale: l, modelSettings: normalizeModelSettings(m), customPersonas: c, thinkingDepthMap: d };
  }, []);

  const edit = (...members) => {
    for (const member of members) editedMembers.current.add(member);
  };

  // A change reaches the state only at the next render; a save made now reads it from here.
  const stage = (values) => {
    live.current = { ...live.current, ...values };
  };

  // Takes the stored profile's members into the page's state, except those being edited here.
  const adoptProfile = useCallback(
    (storedProfile) => {
      // Inside the program the stored record alone says where a request and its key go: a model
      // setting it lacks is at its default, never what the page happened to hold.
      // The same holds for the custom roles: a record without any has none.
      const stored = isInsideApp()
        ? {
          ...(isPlainObject(storedProfile) ? storedProfile : {}),
          modelSettings: modelSettingsOfProfile(storedProfile),
          customPersonas: Array.isArray(storedProfile?.customPersonas) ? storedProfile.customPersonas : [],
        }
        : storedProfile;
      if (!isPlainObject(stored)) return;
      const busy = new Set([
        ...editedMembers.current,
        ...savingMembers.current.flatMap((entry) => [...entry]),
        // A key typed here waits for its own save, whichever save took its member first.
        ...[...pendingKeys.current].map((key) => `modelSettings.${key}`),
      ]);
      const differs = (member) =>
        !busy.has(member) && memberOf(stored, member) !== undefined
        && !sameJson(memberOf(stored, member), memberOf(profile(), member));
      if (differs('locale') && (stored.locale === 'en' || stored.locale === 'zh-CN')) {
        stage({ locale: stored.locale });
        setLocale(stored.locale);
        saveStoredLocale(stored.locale);
      }
      const settingsMembers = FOLLOWED_MEMBERS.filter((member) => member.startsWith('modelSettings.') && differs(member));
      if (settingsMembers.length > 0 && isPlainObject(stored.modelSettings)) {
        const next = { ...live.current.modelSettings };
        for (const member of settingsMembers) next[member.slice('modelSettings.'.length)] = memberOf(stored, member);
        const settings = normalizeModelSettings(next);
        stage({ modelSettings: settings });
        setModelSettings(settings);
        keepModelSettingsInPage(settings);
      }
      if (differs('customPersonas') && Array.isArray(stored.customPersonas)) {
        const roles = stored.customPersonas.filter(isPlainObject).map(normalizeCustomPersona);
        stage({ customRoles: roles });
        setCustomRoles(roles);
        saveCustomPersonas(roles);
      }
      if (differs('thinkingDepthMap') && isPlainObject(stored.thinkingDepthMap)) {
        const map = sanitizeDepthMap(stored.thinkingDepthMap);
        stage({ depthMap: map });
        setDepthMap(map);
        saveThinkingDepthMap(map);
      }
    },
    [profile, setLocale],
  );

  const save = useCallback(
    (update = (record) => record, editedKeys = [], { orRevert = false } = {}) => {
      const edited = new Set(editedMembers.current);
      editedMembers.current.clear();
      savingMembers.current.push(edited);
      const settled = () => {
        savingMembers.current = savingMembers.current.filter((entry) => entry !== edited);
      };
      return savePanelPreferences(update, profile, { edited: [...edited], editedKeys }).then(
        (saved) => {
          settled();
          if (failedUpdates.current.length === 0 && !retry.current.timer) {
            retry.current.delay = 0;
            reportKeepingTrouble('preferences', null);
          }
          setPreferences(saved);
          // What this save edited may have lost to another page's save meanwhile: the page shows
          // what the record now holds.
          adoptProfile(saved?.clientProfile);
          return saved;
        },
        (error) => {
          settled();
          if (!orRevert) {
            // Not kept: what it changed stays the page's own (no stored record replaces it) and is
            // saved again, and the page says it is not kept meanwhile.
            for (const member of edited) editedMembers.current.add(member);
            for (const key of editedKeys) pendingKeys.current.add(key);
            failedUpdates.current.push(update);
            reportKeepingTrouble('preferences', typeof error === 'string' ? error : String(error?.message ?? error));
            if (!retry.current.timer) {
              retry.current.delay = Math.min(retry.current.delay ? retry.current.delay * 2 : RETRY_FIRST_MS, RETRY_MOST_MS);
              retry.current.timer = setTimeout(() => {
                retry.current.timer = null;
                const updates = failedUpdates.current;
                failedUpdates.current = [];
                const keys = [...pendingKeys.current];
                pendingKeys.current.clear();
                saveRef.current((record) => updates.reduce((next, change) => change(next), record), keys);
              }, retry.current.delay);
            }
            return null;
          }
          const stored = currentPanelPreferences();
          if (stored) setPreferences(stored);
          throw typeof error === 'string' ? error : String(error?.message ?? error);
        },
      );
    },
    [profile, adoptProfile],
  );

  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => () => clearTimeout(retry.current.timer), []);

  useEffect(() => {
    let cancelled = false;
    loadPanelPreferences(profile())
      .then(({ existsOnDisk, preferences: record }) => {
        if (cancelled) return;
        setPreferences(record);
        setLoaded(true);
        if (existsOnDisk) adoptProfile(record?.clientProfile);
      })
      .catch(() => {});
    return () => {
      cancelled = true;
    };
  }, [profile, adoptProfile]);

  // The stored record changed (another writer, another panel page, or this panel's save answered).
  useEffect(
    () =>
      followPanelPreferences((record) => {
        if (!record) return;
        setPreferences(record);
        adoptProfile(record.clientProfile);
      }),
    [adoptProfile],
  );

  useEffect(
    () =>
      bus.subscribe((message) => {
        // Inside the program another page's roles arrive with the stored record instead.
        if (message?.type === BusMessage.PERSONAS_UPDATED && !isInsideApp()) setCustomRoles(readCustomPersonas());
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
      edit(...Object.keys(patch).map((key) => `modelSettings.${key}`));
      stage({ modelSettings: next });
      setModelSettings(next);
      keepModelSettingsInPage(next);
      for (const key of ['deepseekApiKey', 'customApiKey']) if (key in patch) pendingKeys.current.add(key);
      clearTimeout(fieldTimer.current);
      if (typing) fieldTimer.current = setTimeout(flushFieldSave, FIELD_SAVE_DELAY_MS);
      else flushFieldSave();
    },
    [flushFieldSave],
  );

  // Shows a new value, keeps it in page storage and saves the preferences with it.
  const adopt = useCallback(
    (key, member, value, setState, store) => {
      edit(member);
      stage({ [key]: value });
      setState(value);
      store(value);
      save();
    },
    [save],
  );

  const changeCustomRoles = useCallback(
    (roles) => {
      adopt('customRoles', 'customPersonas', roles, setCustomRoles, saveCustomPersonas);
      bus.emit({ type: BusMessage.PERSONAS_UPDATED });
    },
    [adopt, bus],
  );

  const changeDepthMap = useCallback(
    (map) => adopt('depthMap', 'thinkingDepthMap', map, setDepthMap, saveThinkingDepthMap),
    [adopt],
  );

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
      return save(update, [], { orRevert: true });
    },
    [save],
  );

  /** Shows a record change without saving it (answers the native side already holds). */
  const adoptPreferences = useCallback((update) => {
    setPreferences((record) => update(record));
    adoptStoredChange(update);
  }, []);

  const saveLocale = useCallback(
    (next) => {
      edit('locale');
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
