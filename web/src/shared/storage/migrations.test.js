import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { StorageKey } from './keys.js';
import { readModelSettings, saveModelSettings } from './modelSettings.js';
import { readCustomPersonas } from './customPersonas.js';
import { writeText } from './localStore.js';
import { installFakeShell, removeFakeShell } from '../../test-support/fakeShell.js';

const stored = (key) => JSON.parse(localStorage.getItem(key));
const put = (key, value) => writeText(key, typeof value === 'string' ? value : JSON.stringify(value));

beforeEach(() => localStorage.clear());
afterEach(() => removeFakeShell());

describe('model settings', () => {
  it('reads the current record trimmed, with unknown providers as the hosted one', () => {
    put(StorageKey.modelSettings, { providerMode: 'openai', deepseekApiKey: ' sk-1 ', customBaseUrl: 7 });
    expect(readModelSettings()).toEqual({
      providerMode: 'deepseek', deepseekApiKey: 'sk-1', customBaseUrl: '', customModelName: '', customApiKey: '',
    });
  });

  it.each([
    ['empty base URL: abandoned setup, key dropped',
      { apiBaseUrl: '', modelName: 'x', apiKey: 'sk-old' },
      { providerMode: 'deepseek', deepseekApiKey: '', customBaseUrl: '', customModelName: '', customApiKey: '' }],
    ['hosted provider host keeps the key',
      { apiBaseUrl: ' https://api.deepseek.com/v1 ', modelName: 'whatever', apiKey: ' sk-ds ' },
      { providerMode: 'deepseek', deepseekApiKey: 'sk-ds', customBaseUrl: '', customModelName: '', customApiKey: '' }],
    ['a bare hosted host without a scheme is still recognised',
      { apiBaseUrl: 'api.deepseek.com', modelName: '', apiKey: 'sk-ds' },
      { providerMode: 'deepseek', deepseekApiKey: 'sk-ds', customBaseUrl: '', customModelName: '', customApiKey: '' }],
    ['hosted model name keeps the key',
      { apiBaseUrl: 'https://proxy.example/v1', modelName: 'deepseek-flash', apiKey: 'sk-ds' },
      { providerMode: 'deepseek', deepseekApiKey: 'sk-ds', customBaseUrl: '', customModelName: '', customApiKey: '' }],
    ['built-in scheme is abandoned',
      { apiBaseUrl: 'builtin://local', modelName: 'm', apiKey: 'k' },
      { providerMode: 'deepseek', deepseekApiKey: '', customBaseUrl: '', customModelName: '', customApiKey: '' }],
    ['the retired free service is abandoned',
      { apiBaseUrl: 'https://open.bigmodel.cn/api/paas/v4', modelName: 'glm-4-flash', apiKey: 'k' },
      { providerMode: 'deepseek', deepseekApiKey: '', customBaseUrl: '', customModelName: '', customApiKey: '' }],
    ['any other endpoint with a key becomes custom',
      { apiBaseUrl: 'http://127.0.0.1:11434/v1', modelName: 'qwen', apiKey: 'k1' },
      { providerMode: 'custom', deepseekApiKey: '', customBaseUrl: 'http://127.0.0.1:11434/v1', customModelName: 'qwen', customApiKey: 'k1' }],
    ['another endpoint without a key stays hosted but keeps its fields',
      { apiBaseUrl: 'https://llm.example/v1', modelName: 'm' },
      { providerMode: 'deepseek', deepseekApiKey: '', customBaseUrl: 'https://llm.example/v1', customModelName: 'm', customApiKey: '' }],
  ])('migrates the second shape: %s', (_name, legacy, expected) => {
    put(StorageKey.modelSettingsV2, legacy);
    put(StorageKey.modelSettingsV1, { apiKey: 'ignored' });
    expect(readModelSettings()).toEqual(expected);
    expect(stored(StorageKey.modelSettings)).toEqual(expected);
    expect(localStorage.getItem(StorageKey.modelSettingsV2)).not.toBeNull();
  });

  it('migrates the first shape only when both newer keys are absent', () => {
    put(StorageKey.modelSettingsV1, { apiKey: '  sk-v1 ' });
    expect(readModelSettings().deepseekApiKey).toBe('sk-v1');
    expect(stored(StorageKey.modelSettings).deepseekApiKey).toBe('sk-v1');
  });

  it('gives the defaults for nothing stored or a broken current record', () => {
    expect(readModelSettings().providerMode).toBe('deepseek');
    put(StorageKey.modelSettings, '{broken');
    put(StorageKey.modelSettingsV2, { apiBaseUrl: 'http://x', apiKey: 'k' });
    expect(readModelSettings()).toEqual({
      providerMode: 'deepseek', deepseekApiKey: '', customBaseUrl: '', customModelName: '', customApiKey: '',
    });
  });

  it('never writes API keys to page storage inside the application', () => {
    installFakeShell();
    saveModelSettings({ providerMode: 'custom', deepseekApiKey: 'sk-a', customApiKey: 'sk-b', customBaseUrl: 'http://x' });
    expect(stored(StorageKey.modelSettings)).toMatchObject({ deepseekApiKey: '', customApiKey: '', customBaseUrl: 'http://x' });

    put(StorageKey.modelSettingsV1, { apiKey: 'sk-legacy' });
    localStorage.removeItem(StorageKey.modelSettings);
    expect(readModelSettings().deepseekApiKey).toBe('sk-legacy');
    expect(stored(StorageKey.modelSettings).deepseekApiKey).toBe('');
  });

  it('keeps the keys in a plain browser, where storage is their only home', () => {
    saveModelSettings({ deepseekApiKey: 'sk-a' });
    expect(stored(StorageKey.modelSettings).deepseekApiKey).toBe('sk-a');
  });
});

describe('custom roles', () => {
  it('migrates the first shape, cleaning labels and filling defaults', () => {
    put(StorageKey.customPersonasLegacy, [
      { id: 'p1', shortLabel: '法律提示詞編輯師顾问长名字', accentHex: '#112233', keywords: ['law'], customRules: 'Be exact.' },
      { fullTitle: '編輯師', keywords: 'nope' },
    ]);
    const roles = readCustomPersonas(1700000000000);
    expect(roles[0]).toMatchObject({
      id: 'p1', labelZh: '法律顾问长名字', labelEn: '法律顾问长名字', roleTitleZh: '法律顾问长名字',
      roleSystemSpecZh: 'Be exact.', roleSystemSpecEn: 'Be exact.', customRules: 'Be exact.',
      accentHex: '#112233', accentSoftBg: 'rgba(17, 34, 51, 0.14)', accentBorder: 'rgba(17, 34, 51, 0.5)',
      keywords: ['law'], isCustom: true,
    });
    expect(roles[1]).toMatchObject({
      id: 'custom_1700000000000', labelZh: '自定义专家', accentHex: '#EC4899', keywords: [],
      customRules: '以该领域资深专家视角细化任务目标、执行步骤、边界条件与输出结构。',
    });
    expect(stored(StorageKey.customPersonas)).toHaveLength(2);
  });

  it('cuts labels by characters, not code units', () => {
    put(StorageKey.customPersonasLegacy, [{ shortLabel: '😀😀😀😀😀😀😀😀😀😀😀😀😀' }]);
    const [role] = readCustomPersonas();
    expect(Array.from(role.labelZh)).toHaveLength(8);
    expect(Array.from(role.labelEn)).toHaveLength(12);
  });

  it('falls back to the legacy key when the current one is not an array, else to an empty list', () => {
    put(StorageKey.customPersonas, { id: 'x' });
    expect(readCustomPersonas()).toEqual([]);
    put(StorageKey.customPersonasLegacy, [{ id: 'old', shortLabel: 'A' }]);
    expect(readCustomPersonas().map((role) => role.id)).toEqual(['old']);
  });

  it('forces current records custom and recomputes their colours', () => {
    put(StorageKey.customPersonas, [
      { id: 'a', accentHex: '#0EA5E9', accentSoftBg: 'red', isCustom: false },
      { id: 'b', accentHex: 'not-a-colour' },
      'junk',
    ]);
    const roles = readCustomPersonas();
    expect(roles).toHaveLength(2);
    expect(roles[0]).toMatchObject({ isCustom: true, accentSoftBg: 'rgba(14, 165, 233, 0.14)' });
    expect(roles[1]).toMatchObject({ accentHex: '#EC4899', accentBorder: 'rgba(236, 72, 153, 0.5)' });
  });
});
