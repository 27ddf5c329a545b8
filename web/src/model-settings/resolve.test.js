import { afterEach, describe, expect, it, vi } from 'vitest';
import { INTERNALS_KEY } from '../shared/app/isInsideApp.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { testModelConnection } from './connectionTest.js';
import { HOSTED_BASE_URL, modelTagText, resolveModelSettings } from './resolve.js';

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
});
