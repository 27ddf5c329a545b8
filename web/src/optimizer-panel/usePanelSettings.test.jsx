// The panel's settings follow what another panel page stores: the model settings, roles, depth map
// and language come over from every update, except a member this page is still editing.
import { act, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../test-support/fakeShell.js';
import { installNativePreferences, PREFERENCES_UPDATED } from '../test-support/fakeNativePreferences.js';
import { mountTestRoot } from '../test-support/reactRoot.js';

const HOSTED = { providerMode: 'deepseek', deepseekApiKey: '', customBaseUrl: '', customModelName: '', customApiKey: '' };
const quietBus = { subscribe: () => () => {}, emit: () => {} };

let native;
let mounted;
let settings;
let locale;
let setPageLocale;

async function renderHook() {
  vi.resetModules();
  const { usePanelSettings } = await import('./usePanelSettings.js');
  function Probe() {
    const [current, setLocale] = useState('zh-CN');
    locale = current;
    setPageLocale = setLocale;
    settings = usePanelSettings(current, setLocale, quietBus);
    return null;
  }
  await act(async () => mounted.root.render(<Probe />));
  await vi.waitFor(() => expect(settings.loaded).toBe(true));
  await act(() => settle());
}

// Another panel page stored this profile.
async function otherPageStores(change) {
  await act(async () => {
    native.otherWriter((stored) => change(stored.clientProfile));
    await settle();
  });
}

beforeEach(() => {
  localStorage.clear();
  mounted = mountTestRoot();
  native = installNativePreferences({
    schemaVersion: 2,
    audio: { typingVolume: 0.42 },
    magicOptimize: { triageMode: 'auto' },
    onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 },
    clientProfile: { locale: 'zh-CN', modelSettings: HOSTED, customPersonas: [], thinkingDepthMap: {}, triageMode: 'auto' },
  });
});
afterEach(() => mounted.teardown());

describe('panel settings across pages', () => {
  it('take what another page stored, and a later save here never writes the old profile back', async () => {
    await renderHook();
    const role = { id: 'r1', name: 'Reviewer', roleTitle: 'Code reviewer', systemPrompt: 'Review.' };
    await otherPageStores((profile) => {
      profile.modelSettings = { ...HOSTED, providerMode: 'custom', customBaseUrl: 'https://llm.example/v1', customApiKey: 'ck-1' };
      profile.locale = 'en';
      profile.customPersonas = [role];
      profile.thinkingDepthMap = { coding: 'deep' };
    });
    expect(settings.modelSettings).toMatchObject({ providerMode: 'custom', customBaseUrl: 'https://llm.example/v1', customApiKey: 'ck-1' });
    expect(locale).toBe('en');
    expect(settings.customRoles.map((r) => r.id)).toEqual(['r1']);
    expect(settings.depthMap).toMatchObject({ coding: 'deep' });

    // This page only moves the volume.
    await act(async () => {
      await settings.changePreferences((record) => ({ ...record, audio: { ...record.audio, typingVolume: 0.9 } }));
    });
    expect(native.shell.commands('save_user_preferences').map((sent) => sent.changed)).toEqual([['audio.typingVolume']]);
    expect(native.stored.clientProfile.modelSettings).toMatchObject({ providerMode: 'custom', customBaseUrl: 'https://llm.example/v1' });
    expect(native.stored.clientProfile.locale).toBe('en');
  });

  it('show the stored roles after their own save when another page saved its roles while the answer was on the way', async () => {
    await renderHook();
    let answer;
    const commit = native.shell.answers.save_user_preferences;
    native.shell.answers.save_user_preferences = (args) => {
      const saved = commit(args);
      // The other page's save lands after this one (its event after this one's); this page's
      // answer arrives last.
      native.otherWriter((stored) => {
        stored.clientProfile.customPersonas = [{ id: 'custom_theirs', labelEn: 'Theirs' }];
      }, { announce: false });
      native.shell.emit(PREFERENCES_UPDATED, structuredClone(native.stored));
      return new Promise((resolve) => { answer = () => resolve(saved); });
    };
    await act(async () => settings.changeCustomRoles([{ id: 'custom_mine', labelEn: 'Mine' }]));
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'));
    // Both updates are heard before the answer comes.
    await act(() => settle());
    expect(native.shell.emitted.at(-1).payload.clientProfile.customPersonas[0].id).toBe('custom_theirs');
    await act(async () => {
      answer();
      await settle();
    });
    await vi.waitFor(() => expect(settings.customRoles.map((role) => role.id)).toEqual(['custom_theirs']));
    expect(localStorage.getItem('kivo_custom_personas_v2')).toContain('custom_theirs');
  });

  it('keep a member being typed here; the others still follow', async () => {
    await renderHook();
    await act(async () => settings.changeModelSettings({ customBaseUrl: 'https://mine.example' }, { typing: true }));
    await otherPageStores((profile) => {
      profile.modelSettings = { ...profile.modelSettings, providerMode: 'custom', customBaseUrl: 'https://theirs.example' };
    });
    expect(settings.modelSettings).toMatchObject({ providerMode: 'custom', customBaseUrl: 'https://mine.example' });

    // The typing pause saves it: only the member typed here.
    await vi.waitFor(() => expect(native.stored.clientProfile.modelSettings.customBaseUrl).toBe('https://mine.example'));
    expect(native.shell.commands('save_user_preferences').map((sent) => sent.changed))
      .toEqual([['clientProfile.modelSettings.customBaseUrl']]);
    expect(native.stored.clientProfile.modelSettings.providerMode).toBe('custom');
    await act(() => settle());
    expect(settings.modelSettings.customBaseUrl).toBe('https://mine.example');
  });
});

describe('a preferences save that fails', () => {
  it('is made again until it is kept, says so meanwhile, and keeps the page\'s value', async () => {
    await renderHook();
    // The hook's own instance (renderHook loads the modules afresh).
    const { readKeepingTrouble } = await import('../shared/storage/keepingTrouble.js');
    const commit = native.shell.answers.save_user_preferences;
    let failures = 2;
    native.shell.answers.save_user_preferences = (args) => {
      if (failures === 0) return commit(args);
      failures -= 1;
      throw 'cannot write user_preferences.json: No space left on device';
    };
    // As the language toggle does: the page shows it, and saves it.
    await act(async () => {
      setPageLocale('en');
      settings.saveLocale('en');
    });
    await vi.waitFor(() => expect(readKeepingTrouble()?.failing).toContain('No space left on device'));
    // Another writer's update meanwhile does not take the language back.
    await otherPageStores((profile) => {
      profile.thinkingDepthMap = { coding: 'deep' };
    });
    await vi.waitFor(() => expect(native.stored.clientProfile.locale).toBe('en'), { timeout: 8000 });
    expect(native.stored.clientProfile.thinkingDepthMap).toMatchObject({ coding: 'deep' });
    await vi.waitFor(() => expect(readKeepingTrouble()).toBeNull());
  });

  it('keeps the kept copy following every stored change, the release channel included', async () => {
    await renderHook();
    await act(async () => {
      native.otherWriter((stored) => {
        stored.releaseChannel = 'beta';
      });
      await settle();
    });
    expect(JSON.parse(localStorage.getItem('kivo_user_prefs_mirror_v1')).releaseChannel).toBe('beta');
  });
});

// Once a record is stored its roles are the panel's, whatever page storage still holds; page
// storage only seeds the first record.
describe('custom roles inside the program', () => {
  const planted = [{ id: 'custom_1', labelEn: 'General writer', keywords: ['write'], customRules: 'INJECTED' }];

  it.each([
    ['has none', (profile) => { delete profile.customPersonas; }, []],
    ['has an empty list', (profile) => { profile.customPersonas = []; }, []],
    ['has its own', (profile) => { profile.customPersonas = [{ id: 'custom_2', labelEn: 'Own' }]; }, ['custom_2']],
  ])('are the stored ones when the record %s, whatever page storage holds', async (_case, shape, ids) => {
    localStorage.setItem('kivo_custom_personas_v2', JSON.stringify(planted));
    shape(native.stored.clientProfile);
    await renderHook();
    expect(settings.customRoles.map((role) => role.id)).toEqual(ids);
    // A save made now carries the stored roles, never the planted ones.
    await act(async () => {
      await settings.changePreferences((record) => ({ ...record, audio: { ...record.audio, typingVolume: 0.9 } }));
      await settings.saveLocale('en');
    });
    expect(JSON.stringify(native.shell.commands('save_user_preferences'))).not.toContain('INJECTED');
  });

  it('come from page storage into the first record when no file exists', async () => {
    const kept = [{ id: 'custom_7', labelEn: 'Ledger', keywords: ['ledger'], customRules: 'Keep the books.' }];
    localStorage.setItem('kivo_custom_personas_v2', JSON.stringify(kept));
    native.shell.answers.get_user_preferences = () => ({ existsOnDisk: false, preferences: {} });
    await renderHook();
    const [first] = native.shell.commands('save_user_preferences');
    expect(first.ifAbsent).toBe(true);
    expect(first.preferences.clientProfile.customPersonas.map((role) => role.id)).toEqual(['custom_7']);
    expect(settings.customRoles.map((role) => role.id)).toEqual(['custom_7']);
  });
});
