import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const MIRROR_KEY = 'kivo_user_prefs_mirror_v1';
const keyed = { locale: 'en', modelSettings: { deepseekApiKey: 'sk-secret', customApiKey: 'ck-secret', providerMode: 'custom' } };

let prefs;
let native;

function enterApp(handlers) {
  native = vi.fn(async (command, args) => {
    const handler = handlers[command];
    if (!handler) throw `unexpected command ${command}`;
    return handler(args);
  });
  window.__KIVO_INTERNALS__ = { invoke: native, windowLabel: 'optimizer' };
}

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  delete window.__KIVO_INTERNALS__;
  prefs = await import('./index.js');
});

afterEach(() => {
  delete window.__KIVO_INTERNALS__;
});

describe('preferences mirror', () => {
  it('reads the defaults when the mirror is absent, empty or not JSON', () => {
    expect(prefs.readPreferencesMirror()).toBe(prefs.DEFAULT_USER_PREFERENCES);
    for (const text of ['', '{oops']) {
      localStorage.setItem(MIRROR_KEY, text);
      expect(prefs.readPreferencesMirror()).toBe(prefs.DEFAULT_USER_PREFERENCES);
    }
  });

  it('never stores API keys and leaves the caller record untouched', () => {
    const record = { clientProfile: keyed };
    prefs.writePreferencesMirror(record);
    const text = localStorage.getItem(MIRROR_KEY);
    expect(text).not.toContain('secret');
    expect(JSON.parse(text).clientProfile.modelSettings).toEqual({ deepseekApiKey: '', customApiKey: '', providerMode: 'custom' });
    expect(record.clientProfile.modelSettings.deepseekApiKey).toBe('sk-secret');
  });

  it('keeps working through the browser-preview save', async () => {
    const saved = await prefs.saveUserPreferences({ autoClearOnOpen: false, clientProfile: keyed });
    expect(saved.autoClearOnOpen).toBe(false);
    expect(saved.clientProfile.modelSettings.deepseekApiKey).toBe('sk-secret');
    expect(localStorage.getItem(MIRROR_KEY)).not.toContain('secret');
    expect(prefs.readPreferencesMirror().autoClearOnOpen).toBe(false);
  });
});

describe('inside the application', () => {
  it('loads a stored record and refreshes the mirror', async () => {
    enterApp({ get_user_preferences: () => ({ existsOnDisk: true, preferences: { autoPerchEnabled: false, clientProfile: keyed } }) });
    const loaded = await prefs.loadUserPreferences(null);
    expect(loaded.existsOnDisk).toBe(true);
    expect(loaded.preferences.autoPerchEnabled).toBe(false);
    expect(loaded.preferences.clientProfile.modelSettings.customApiKey).toBe('ck-secret');
    expect(prefs.readPreferencesMirror().autoPerchEnabled).toBe(false);
    expect(localStorage.getItem(MIRROR_KEY)).not.toContain('secret');
  });

  it('creates the file on first start, marking onboarding done when a key was typed earlier', async () => {
    localStorage.setItem(MIRROR_KEY, JSON.stringify({ audio: { typingVolume: 0.1 } }));
    enterApp({
      get_user_preferences: () => ({ existsOnDisk: false, preferences: {} }),
      save_user_preferences: ({ preferences }) => ({ ...preferences, installClientId: 'id-1' }),
    });
    const loaded = await prefs.loadUserPreferences(keyed, 5000);
    const sent = native.mock.calls[1][1].preferences;
    expect(sent.onboarding).toEqual({ status: 'completed', completedVersion: '1.8.0', updatedAtMs: 5000 });
    expect(sent.audio.typingVolume).toBe(0.1);
    expect(sent.clientProfile).toEqual(keyed);
    expect(loaded).toMatchObject({ existsOnDisk: true, preferences: { installClientId: 'id-1' } });
  });

  it('makes the first record from the mirror: magic settings, release channel and onboarding outcome', async () => {
    // Only the program's own pages write page storage; a lost preferences file must not cost the
    // user what they chose.
    const kept = {
      audio: { typingVolume: 0.2 },
      magicOptimize: { consentGranted: true, shortcut: 'Alt+M', enabled: false, idleThresholdSecs: 20, triageMode: 'off' },
      releaseChannel: 'beta',
      onboarding: { status: 'skipped', completedVersion: '1.8.0', updatedAtMs: 4 },
    };
    const firstRecordFrom = async (clientProfile) => {
      vi.resetModules();
      prefs = await import('./index.js');
      localStorage.setItem(MIRROR_KEY, JSON.stringify(kept));
      enterApp({
        get_user_preferences: () => ({ existsOnDisk: false, preferences: {} }),
        save_user_preferences: ({ preferences }) => preferences,
      });
      await prefs.loadUserPreferences(clientProfile, 5000);
      return native.mock.calls[1][1].preferences;
    };
    const sent = await firstRecordFrom(null);
    expect(sent.magicOptimize).toMatchObject(kept.magicOptimize);
    expect(sent.releaseChannel).toBe('beta');
    expect(sent.onboarding).toEqual(kept.onboarding);
    expect(sent.audio.typingVolume).toBe(0.2);
    // A key the page really holds still completes onboarding.
    expect((await firstRecordFrom(keyed)).onboarding.status).toBe('completed');

    // The browser preview keeps page storage as its store.
    delete window.__KIVO_INTERNALS__;
    localStorage.setItem(MIRROR_KEY, JSON.stringify(kept));
    const preview = await prefs.loadUserPreferences(null);
    expect(preview.preferences).toMatchObject({ releaseChannel: 'beta', magicOptimize: { consentGranted: true } });
  });

  it('takes the record another writer stored between its load and its first save', async () => {
    // The native side answers a first record with the stored one once any record exists.
    const stored = { schemaVersion: 2, clientProfile: { locale: 'en', modelSettings: { providerMode: 'custom' } } };
    enterApp({
      get_user_preferences: () => ({ existsOnDisk: false, preferences: {} }),
      save_user_preferences: ({ ifAbsent }) => (ifAbsent ? stored : {}),
    });
    const loaded = await prefs.loadUserPreferences(null, 5000);
    expect(native.mock.calls[1][1].ifAbsent).toBe(true);
    expect(loaded.preferences.clientProfile).toMatchObject(stored.clientProfile);
    expect(prefs.readPreferencesMirror().clientProfile.locale).toBe('en');
  });

  it('sends no blank key with the first record, so the keys the native side stores survive', async () => {
    enterApp({
      get_user_preferences: () => ({ existsOnDisk: false, preferences: { clientProfile: keyed } }),
      save_user_preferences: ({ preferences }) => preferences,
    });
    const blank = { locale: 'en', modelSettings: { providerMode: 'deepseek', deepseekApiKey: '', customApiKey: '  ' } };
    await prefs.loadUserPreferences(blank, 5000);
    const sent = native.mock.calls[1][1].preferences;
    expect(sent.clientProfile.modelSettings).toEqual({ providerMode: 'deepseek' });
    expect(sent.onboarding.status).toBe('pending');
  });

  it('sends a key only when the caller names it as edited, an emptied one included', async () => {
    enterApp({
      get_user_preferences: () => ({ existsOnDisk: true, preferences: { clientProfile: keyed } }),
      save_user_preferences: ({ preferences }) => preferences,
    });
    const { preferences } = await prefs.loadUserPreferences(null);
    const stale = { ...preferences, clientProfile: { ...keyed, modelSettings: { ...keyed.modelSettings, deepseekApiKey: '' } } };
    await prefs.saveUserPreferences(stale);
    expect(native.mock.calls[1][1].preferences.clientProfile.modelSettings).toEqual({ providerMode: 'custom' });

    await prefs.saveUserPreferences(stale, { editedKeys: ['deepseekApiKey'] });
    expect(native.mock.calls[2][1].preferences.clientProfile.modelSettings).toEqual({ providerMode: 'custom', deepseekApiKey: '' });
    // The caller's record is left as it was.
    expect(stale.clientProfile.modelSettings.customApiKey).toBe('ck-secret');
  });

  it('rejects the load when the native side fails', async () => {
    enterApp({ get_user_preferences: () => { throw 'poisoned lock: another task failed inside'; } });
    await expect(prefs.loadUserPreferences(null)).rejects.toBe('poisoned lock: another task failed inside');
  });

  it('refuses to save before the native load has answered, so blank mirror keys cannot wipe stored ones', async () => {
    enterApp({ save_user_preferences: ({ preferences }) => preferences });
    await expect(prefs.saveUserPreferences(prefs.readPreferencesMirror())).rejects.toBe(prefs.SAVE_BEFORE_LOAD_ERROR);
    expect(native).not.toHaveBeenCalled();
    expect(prefs.hasLoadedNativePreferences()).toBe(false);
  });

  it('saves after the load and rejects with the native text when the save fails', async () => {
    let fail = false;
    enterApp({
      get_user_preferences: () => ({ existsOnDisk: true, preferences: {} }),
      save_user_preferences: ({ preferences }) => {
        if (fail) throw '磁盘已满';
        return { ...preferences, installClientId: 'abc' };
      },
    });
    await prefs.loadUserPreferences(null);
    await expect(prefs.saveUserPreferences({ agentBridgeEnabled: false })).resolves
      .toMatchObject({ agentBridgeEnabled: false, installClientId: 'abc' });
    fail = true;
    await expect(prefs.saveUserPreferences({ agentBridgeEnabled: true })).rejects.toBe('磁盘已满');
  });

  it('answers onboarding changes natively and falls back to the local state on failure', async () => {
    enterApp({ set_onboarding_status: ({ status }) => ({ status, completedVersion: '2.1.7', updatedAtMs: 9 }) });
    await expect(prefs.updateOnboardingStatus('skipped', {}, 7)).resolves
      .toEqual({ status: 'skipped', completedVersion: '2.1.7', updatedAtMs: 9 });
    expect(prefs.readPreferencesMirror().onboarding).toEqual({ status: 'skipped', completedVersion: '1.8.0', updatedAtMs: 7 });
    enterApp({ set_onboarding_status: () => { throw '无效的引导状态: x'; } });
    await expect(prefs.updateOnboardingStatus('pending', {}, 8)).resolves
      .toEqual({ status: 'pending', completedVersion: null, updatedAtMs: 8 });
  });
});
