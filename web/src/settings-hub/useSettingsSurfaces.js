// What the hub and the wizard share inside the panel: the perch state, the sound handlers and the
// repertoire filter (kept while tabs change), the shortcut statuses and the preference updaters.
import { useCallback, useMemo, useRef, useState } from 'react';
import { setReleaseChannel } from '../optimizer-panel/update/updateCommands.js';
import { usePerchSettings } from '../perch-settings/usePerchSettings.js';
import { useRepertoireFilter } from '../sound-settings/Repertoire.jsx';
import { useSoundHandlers } from '../sound-settings/soundHandlers.js';
import { useShortcutStatuses } from '../settings/shortcut-rows/ShortcutRows.jsx';

export function useSettingsSurfaces({ settings, locale, hub, focusSignal }) {
  const { preferences, changePreferences, changePreferencesOrRevert, adoptPreferences } = settings;
  const [hubError, setHubError] = useState(null);
  const [searchFocusSignal, setSearchFocusSignal] = useState(0);

  const updateRecord = useCallback((patch) => changePreferences((record) => ({ ...record, ...patch })), [changePreferences]);
  // A refused sound save puts the stored settings back and says why; only the newest change reports.
  const audioSeq = useRef(0);
  const updateAudio = useCallback(
    (partial) => {
      const mine = ++audioSeq.current;
      setHubError(null);
      changePreferencesOrRevert((record) => ({ ...record, audio: { ...record.audio, ...partial } })).catch((text) => {
        if (mine === audioSeq.current) setHubError(text);
      });
    },
    [changePreferencesOrRevert],
  );
  const updateMagic = useCallback(
    (partial) => changePreferences((record) => ({ ...record, magicOptimize: { ...record.magicOptimize, ...partial } })),
    [changePreferences],
  );

  const perchSettings = usePerchSettings({
    active: hub.view !== 'main',
    focusSignal,
    // A fresh native record refreshes the magic settings the perch refresh brought along.
    onPreferences: (record) => adoptPreferences((current) => ({ ...current, magicOptimize: record.magicOptimize })),
  });

  const sound = useSoundHandlers(preferences.audio, updateAudio);
  const repertoireFilter = useRepertoireFilter();
  // The wizard's tip names the panel shortcut in force, so the wizard asks for it too.
  const shortcutStatuses = useShortcutStatuses(locale, undefined, hub.view !== 'main');

  const openSoundSettings = useCallback(() => {
    hub.openHub('sound');
    setSearchFocusSignal((n) => n + 1);
  }, [hub]);

  // The channel shows at once; the native side answers with the configuration, which is not used.
  const chooseChannel = useCallback((channel) => {
    adoptPreferences((record) => ({ ...record, releaseChannel: channel }));
    setReleaseChannel(channel);
  }, [adoptPreferences]);

  const storeMagicShortcut = useCallback(
    (shortcut, { save }) => (save
      ? updateMagic({ shortcut })
      : adoptPreferences((record) => ({ ...record, magicOptimize: { ...record.magicOptimize, shortcut } }))),
    [updateMagic, adoptPreferences],
  );

  return useMemo(() => ({
    preferences, perchSettings, sound, repertoireFilter, shortcutStatuses, searchFocusSignal,
    hubError, setHubError, updateRecord, updateAudio, updateMagic, openSoundSettings, chooseChannel, storeMagicShortcut,
  }), [preferences, perchSettings, sound, repertoireFilter, shortcutStatuses, searchFocusSignal, hubError,
    updateRecord, updateAudio, updateMagic, openSoundSettings, chooseChannel, storeMagicShortcut]);
}
