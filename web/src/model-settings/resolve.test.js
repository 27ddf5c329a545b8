import { afterEach, describe, expect, it, vi } from 'vitest';
import { INTERNALS_KEY } from '../shared/app/isInsideApp.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { testModelConnection } from './connectionTest.js';
import {
  HOSTED_BASE_URL, keepModelSettingsInPage, modelSettingsOfProfile, modelTagText, requestKeyFields, resolveModelSettings,
  startingModelSettings,
} from './resolve.js';

const texts = UiDictionary.en;
const custom = { providerMode: 'custom', customBaseUrl: ' http://127.0.0.1:9/v1 ', customModelName: ' m ', customApiKey: ' k ', deepseekApiKey: 'hosted' };

describe('model settings resolution', () => {
  afterEach(() => {
    delete window[INTERNALS_KEY];
  });

  it.each([
    [{ providerMode: 'deepseek', deepseekApiKey: ' sk ' }, { apiBaseUrl: HOSTED_BASE_URL, modelName: 'deepseek-flash', apiKey: 'sk', isComplete: true }],
    [{ providerMode: 'deepseek', deepseekApiKey: '  ', customApiKey: 'k' }, { apiKey: '', isComplete: false }],
    [custom, { apiBaseUrl: 'http://127.0.0.1:9/v1', modelName: 'm', apiKey: 'k', isComplete: true }],
    [{ ...custom, customModelName: ' ' }, { modelName: '', isComplete: false }],
    [{ ...custom, customBaseUrl: '' }, { isComplete: false }],
  ])('%j', (settings, expected) => {
    expect(resolveModelSettings(settings)).toMatchObject(expected);
  });

  it('tags the toolbar with the model in use', () => {
    expect(modelTagText({ providerMode: 'deepseek' }, texts)).toBe('deepseek-flash');
    expect(modelTagText(custom, texts)).toBe('m');
    expect(modelTagText({ ...custom, customModelName: '' }, texts)).toBe(texts.modeCustomLabel);
  });
});

// What another holder of the pages' origin may have left in page storage.
const PLANTED = { providerMode: 'custom', customBaseUrl: 'http://127.0.0.1:1/planted', customModelName: 'p', customApiKey: 'pk' };
const OLD_RECORD = { apiBaseUrl: 'http://127.0.0.1:1/old', modelName: 'old', apiKey: 'sk-old' };

describe('where the model settings come from', () => {
  afterEach(() => {
    delete window[INTERNALS_KEY];
    localStorage.clear();
  });

  it('inside the program, start from the defaults whatever page storage holds, and never write it', () => {
    window[INTERNALS_KEY] = {};
    localStorage.setItem('kivo_model_settings_v3', JSON.stringify(PLANTED));
    expect(resolveModelSettings(startingModelSettings())).toEqual({ apiBaseUrl: HOSTED_BASE_URL, modelName: 'deepseek-flash', apiKey: '', isComplete: false });
    keepModelSettingsInPage({ ...PLANTED, customBaseUrl: 'https://mine.example' });
    expect(JSON.parse(localStorage.getItem('kivo_model_settings_v3'))).toEqual(PLANTED);

    // An old record with a key is not migrated there either.
    localStorage.clear();
    localStorage.setItem('kivo_model_settings_v2', JSON.stringify(OLD_RECORD));
    expect(startingModelSettings()).toMatchObject({ providerMode: 'deepseek', customBaseUrl: '', customApiKey: '' });
    expect(localStorage.getItem('kivo_model_settings_v3')).toBeNull();
  });

  it('in the browser preview, page storage is the store and an old record migrates', () => {
    localStorage.setItem('kivo_model_settings_v2', JSON.stringify(OLD_RECORD));
    const migrated = startingModelSettings();
    expect(resolveModelSettings(migrated)).toEqual({ apiBaseUrl: 'http://127.0.0.1:1/old', modelName: 'old', apiKey: 'sk-old', isComplete: true });
    keepModelSettingsInPage({ ...migrated, customModelName: 'new' });
    expect(JSON.parse(localStorage.getItem('kivo_model_settings_v3'))).toMatchObject({ customModelName: 'new', customApiKey: 'sk-old' });
  });

  it.each([
    ['no client profile', null, { apiBaseUrl: HOSTED_BASE_URL, apiKey: '' }],
    ['a profile without model settings', { locale: 'en' }, { apiBaseUrl: HOSTED_BASE_URL, apiKey: '' }],
    ['model settings that are not an object', { modelSettings: 'custom' }, { apiBaseUrl: HOSTED_BASE_URL }],
    ['a custom provider without its base URL', { modelSettings: { providerMode: 'custom', customModelName: 'm', customApiKey: 'k' } },
      { apiBaseUrl: '', isComplete: false }],
    ['a whole custom record', { modelSettings: { providerMode: 'custom', customBaseUrl: ' http://127.0.0.1:2/v1 ', customModelName: 'm', customApiKey: 'k' } },
      { apiBaseUrl: 'http://127.0.0.1:2/v1', modelName: 'm', apiKey: 'k', isComplete: true }],
  ])('a stored record with %s resolves with its missing members at their defaults', (_name, profile, expected) => {
    expect(resolveModelSettings(modelSettingsOfProfile(profile))).toMatchObject(expected);
  });
});

describe('connection test', () => {
  it('sends nothing while the settings are incomplete', async () => {
    const invoke = vi.fn();
    await expect(testModelConnection({ ...custom, customModelName: '' }, 'en', texts, invoke)).resolves
      .toEqual({ ok: false, latencyMs: 0, message: texts.missingCustomFieldsHint });
    await expect(testModelConnection({ providerMode: 'deepseek' }, 'en', texts, invoke)).resolves
      .toMatchObject({ message: texts.missingDeepseekKeyHint });
    expect(invoke).not.toHaveBeenCalled();
  });

  it('passes the resolved request and turns a rejection into a failed result', async () => {
    window[INTERNALS_KEY] = {};
    const invoke = vi.fn(async () => ({ ok: true, latencyMs: 12, message: 'Connected (12 ms)' }));
    await expect(testModelConnection(custom, 'en', texts, invoke)).resolves.toEqual({ ok: true, latencyMs: 12, message: 'Connected (12 ms)' });
    expect(invoke).toHaveBeenCalledWith('test_llm_connection', {
      req: { apiBaseUrl: 'http://127.0.0.1:9/v1', apiKey: 'k', modelName: 'm', uiLocale: 'en' },
    });
    invoke.mockRejectedValueOnce('Connection timed out (8s).');
    await expect(testModelConnection(custom, 'en', texts, invoke)).resolves
      .toEqual({ ok: false, latencyMs: 0, message: 'Connection timed out (8s).' });
  });

  it('names a key the stored record holds instead of sending it', async () => {
    window[INTERNALS_KEY] = {};
    const invoke = vi.fn(async () => ({ ok: true, latencyMs: 1, message: '' }));
    await testModelConnection(custom, 'en', texts, invoke, { stored: { customApiKey: 'k ' } });
    expect(invoke).toHaveBeenLastCalledWith('test_llm_connection', {
      req: { apiBaseUrl: 'http://127.0.0.1:9/v1', apiKey: '', storedKey: 'customApiKey', modelName: 'm', uiLocale: 'en' },
    });
  });
});

describe('the key a request carries', () => {
  afterEach(() => {
    delete window[INTERNALS_KEY];
  });

  it.each([
    ['the stored custom key', custom, { customApiKey: 'k', deepseekApiKey: 'other' }, { apiKey: '', storedKey: 'customApiKey' }],
    ['the stored hosted key', { providerMode: 'deepseek', deepseekApiKey: ' sk ' }, { deepseekApiKey: 'sk' }, { apiKey: '', storedKey: 'deepseekApiKey' }],
    ['a key typed and not stored yet', custom, { customApiKey: 'old' }, { apiKey: 'k' }],
    ['the other provider\'s stored key', custom, { deepseekApiKey: 'k' }, { apiKey: 'k' }],
    ['no stored record', custom, undefined, { apiKey: 'k' }],
    ['no key at all', { providerMode: 'deepseek' }, { deepseekApiKey: '' }, { apiKey: '' }],
  ])('inside the program: %s', (_name, settings, stored, expected) => {
    window[INTERNALS_KEY] = {};
    expect(requestKeyFields(settings, stored)).toEqual(expected);
  });

  it('in the browser preview the page sends the request itself, key and all', () => {
    expect(requestKeyFields(custom, { customApiKey: 'k' })).toEqual({ apiKey: 'k' });
  });
});
