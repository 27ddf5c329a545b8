// The panel's copy of the stored preferences against a native side that, like the program, keeps
// every field a save does not name. Other paths change the stored record meanwhile (the release
// channel, the auto-perch switch, the consent given through the magic shortcut).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { removeFakeShell, settle } from '../test-support/fakeShell.js';
import { installNativePreferences } from '../test-support/fakeNativePreferences.js';

const PROFILE = { locale: 'zh-CN', modelSettings: { providerMode: 'deepseek' }, customPersonas: [], thinkingDepthMap: {} };

let panel;
let shell;
let stored;
let otherWriter;

function nativeSide() {
  const native = installNativePreferences({
    schemaVersion: 2,
    releaseChannel: 'stable',
    autoPerchEnabled: true,
    audio: { typingVolume: 0.42 },
    magicOptimize: { consentGranted: false, triageMode: 'auto' },
    onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 },
    clientProfile: { ...PROFILE, triageMode: 'auto' },
  });
  ({ shell, stored, otherWriter } = native);
}

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  nativeSide();
  panel = await import('./panelPreferences.js');
});
afterEach(() => removeFakeShell());

describe('the panel copy of the preferences', () => {
  it('follows the update event and tells its listeners', async () => {
    await panel.loadPanelPreferences(PROFILE);
    await settle();
    const heard = [];
    panel.followPanelPreferences((record) => heard.push(record));
    otherWriter((s) => { s.releaseChannel = 'beta'; s.autoPerchEnabled = false; });
    expect(panel.currentPanelPreferences()).toMatchObject({ releaseChannel: 'beta', autoPerchEnabled: false });
    expect(heard.at(-1)).toMatchObject({ releaseChannel: 'beta', autoPerchEnabled: false });
  });

  const otherPaths = [
    ['release channel', (s) => { s.releaseChannel = 'beta'; }, (s) => s.releaseChannel === 'beta'],
    ['auto-perch switch', (s) => { s.autoPerchEnabled = false; }, (s) => s.autoPerchEnabled === false],
    ['consent through the shortcut', (s) => { s.magicOptimize = { ...s.magicOptimize, consentGranted: true }; },
      (s) => s.magicOptimize.consentGranted === true],
  ];
  const panelEdits = [
    ['volume', (r) => ({ ...r, audio: { ...r.audio, typingVolume: 0.8 } }), PROFILE, [], ['audio.typingVolume']],
    ['language', (r) => r, { ...PROFILE, locale: 'en' }, ['locale'], ['clientProfile.locale']],
    ['triage chip', (r) => ({ ...r, magicOptimize: { ...r.magicOptimize, triageMode: 'on' } }), { ...PROFILE, locale: 'en' },
      [], ['magicOptimize.triageMode', 'clientProfile.triageMode']],
  ];
  for (const [path, change, kept] of otherPaths) {
    for (const announce of [true, false]) {
      it(`saves only what it changed: ${path} survives every panel edit (${announce ? 'heard' : 'not heard yet'})`, async () => {
        await panel.loadPanelPreferences(PROFILE);
        otherWriter(change, { announce });
        for (const [, update, profile, edited, fields] of panelEdits) {
          await panel.savePanelPreferences(update, () => profile, { edited });
          expect(shell.commands('save_user_preferences').at(-1).changed).toEqual(fields);
          expect(kept(stored)).toBe(true);
        }
        expect(stored).toMatchObject({ audio: { typingVolume: 0.8 }, clientProfile: { locale: 'en', triageMode: 'on' } });
        await settle();
        expect(kept(panel.currentPanelPreferences())).toBe(true);
      });
    }
  }

  for (const heard of [true, false]) {
    it(`two pages: a save in one never reverts a profile member the other changed (${heard ? 'heard' : 'not heard yet'})`, async () => {
      const pageA = panel;
      // A second page: its own copy of the module, against the same native side.
      // (one module URL per case: the module cache outlives the test)
      const pageB = heard ? await import('./panelPreferences.js?page-b-heard') : await import('./panelPreferences.js?page-b');
      await pageA.loadPanelPreferences(PROFILE);
      await pageB.loadPanelPreferences(PROFILE);
      if (!heard) shell.deliver = () => {};
      const custom = { ...PROFILE, modelSettings: { providerMode: 'custom', customBaseUrl: 'https://llm.example/v1' } };
      await pageA.savePanelPreferences((r) => r, () => custom, {
        edited: ['modelSettings.providerMode', 'modelSettings.customBaseUrl'],
      });
      await settle();
      // Page B's own settings still hold the hosted provider; it only moves the volume, then the language.
      await pageB.savePanelPreferences((r) => ({ ...r, audio: { ...r.audio, typingVolume: 0.7 } }), () => PROFILE);
      await pageB.savePanelPreferences((r) => r, () => ({ ...PROFILE, locale: 'en' }), { edited: ['locale'] });
      expect(shell.commands('save_user_preferences').slice(1).map((sent) => sent.changed))
        .toEqual([['audio.typingVolume'], ['clientProfile.locale']]);
      expect(stored.clientProfile).toMatchObject({
        locale: 'en', modelSettings: { providerMode: 'custom', customBaseUrl: 'https://llm.example/v1' },
      });
      expect(stored.audio.typingVolume).toBe(0.7);
    });
  }

  it('sends nothing when nothing changed, and the API keys only when edited', async () => {
    stored.clientProfile.modelSettings = { providerMode: 'deepseek', deepseekApiKey: 'sk-stored' };
    await panel.loadPanelPreferences(PROFILE);
    const withKey = (key) => ({ ...PROFILE, modelSettings: { providerMode: 'deepseek', deepseekApiKey: key } });
    await panel.savePanelPreferences((r) => r, () => withKey('sk-stored'));
    expect(shell.commands('save_user_preferences')).toEqual([]);
    await panel.savePanelPreferences((r) => r, () => withKey('sk-new'), { editedKeys: ['deepseekApiKey'] });
    const [sent] = shell.commands('save_user_preferences');
    expect(sent.changed).toEqual(['clientProfile.modelSettings.deepseekApiKey']);
    expect(sent.preferences.clientProfile.modelSettings.deepseekApiKey).toBe('sk-new');
  });

  it('shows a change being saved over an update that arrives before the answer', async () => {
    await panel.loadPanelPreferences(PROFILE);
    await settle();
    let answer;
    // The program stores a save before it answers; here both wait.
    const commit = shell.answers.save_user_preferences;
    shell.answers.save_user_preferences = (args) => new Promise((resolve) => { answer = () => resolve(commit(args)); });
    const heard = [];
    panel.followPanelPreferences((record) => heard.push(record));
    const saving = panel.savePanelPreferences((r) => ({ ...r, autoClearOnOpen: false }), () => PROFILE);
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'));
    otherWriter((s) => { s.releaseChannel = 'beta'; });
    expect(heard.at(-1)).toMatchObject({ autoClearOnOpen: false, releaseChannel: 'beta' });
    answer();
    await saving;
    expect(panel.currentPanelPreferences()).toMatchObject({ autoClearOnOpen: false, releaseChannel: 'beta' });
  });

  it('takes the record as stored when another save was announced while its own answer was on the way', async () => {
    await panel.loadPanelPreferences(PROFILE);
    await settle();
    let answer;
    const commit = shell.answers.save_user_preferences;
    shell.answers.save_user_preferences = (args) => {
      const saved = commit(args);
      return new Promise((resolve) => { answer = () => resolve(saved); });
    };
    const mine = [{ id: 'custom_mine' }];
    const saving = panel.savePanelPreferences((r) => r, () => ({ ...PROFILE, customPersonas: mine }), { edited: ['customPersonas'] });
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'));
    // Another page's save lands after this one and replaces its roles; its answer comes late.
    otherWriter((s) => { s.clientProfile.customPersonas = [{ id: 'custom_theirs' }]; });
    answer();
    const shown = await saving;
    expect(shown.clientProfile.customPersonas).toEqual([{ id: 'custom_theirs' }]);
    expect(panel.currentPanelPreferences().clientProfile.customPersonas).toEqual([{ id: 'custom_theirs' }]);
  });

  it('a refused save rejects and shows the stored value again', async () => {
    await panel.loadPanelPreferences(PROFILE);
    shell.answers.save_user_preferences = () => Promise.reject('写入偏好设置失败');
    const heard = [];
    panel.followPanelPreferences((record) => heard.push(record));
    await expect(panel.savePanelPreferences((r) => ({ ...r, autoClearOnOpen: false }), () => PROFILE)).rejects.toBe('写入偏好设置失败');
    expect(heard.at(-1).autoClearOnOpen).toBe(true);
  });

  it('a first record (no file yet) names every page field, none of the native side', async () => {
    shell.answers.get_user_preferences = { existsOnDisk: false, preferences: {} };
    await panel.loadPanelPreferences(PROFILE);
    const [first] = shell.commands('save_user_preferences');
    expect(first.changed).toContain('releaseChannel');
    expect(first.changed).toContain('clientProfile.modelSettings.customBaseUrl');
    expect(first.changed).not.toContain('installClientId');
    expect(first.changed).not.toContain('preferredRimRatios');
  });
});
