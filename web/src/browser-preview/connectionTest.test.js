import { afterEach, describe, expect, it, vi } from 'vitest';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { testModelConnection } from '../model-settings/connectionTest.js';
import { CONNECTION_TEST_TIMEOUT_MS } from './connectionTest.js';

const custom = { providerMode: 'custom', customBaseUrl: ' http://localhost:8080/v1/ ', customModelName: 'm1', customApiKey: ' sk-1 ' };

function fakeFetch(response) {
  return vi.fn(async () => response);
}
const clock = (...times) => {
  const queue = [...times];
  return () => queue.shift();
};

afterEach(() => vi.useRealTimers());

describe('browser connection test', () => {
  it('posts the smallest request and reports the rounded latency by locale', async () => {
    const fetch = fakeFetch({ ok: true, status: 200, text: async () => '' });
    const en = await testModelConnection(custom, 'en', UiDictionary.en, vi.fn(), { fetch, now: clock(100, 142.6) });
    expect(en).toEqual({ ok: true, latencyMs: 43, message: 'Connected (43 ms)' });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('http://localhost:8080/v1/chat/completions');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer sk-1' });
    expect(JSON.parse(init.body)).toEqual({ model: 'm1', stream: false, max_tokens: 4, messages: [{ role: 'user', content: 'ping' }] });

    const zh = await testModelConnection(custom, 'zh-CN', UiDictionary['zh-CN'], vi.fn(), { fetch, now: clock(0, 7) });
    expect(zh.message).toBe('连接正常（7 ms）');
  });

  it('uses the hosted endpoint and model, and keeps a full URL as it is', async () => {
    const fetch = fakeFetch({ ok: true, status: 200 });
    await testModelConnection({ providerMode: 'deepseek', deepseekApiKey: 'k' }, 'en', UiDictionary.en, vi.fn(), { fetch, now: clock(0, 1) });
    expect(fetch.mock.calls[0][0]).toBe('https://api.deepseek.com/chat/completions');
    expect(JSON.parse(fetch.mock.calls[0][1].body).model).toBe('deepseek-flash');
    await testModelConnection({ ...custom, customBaseUrl: 'https://x.test/api/chat/completions' }, 'en', UiDictionary.en, vi.fn(), { fetch, now: clock(0, 1) });
    expect(fetch.mock.calls[1][0]).toBe('https://x.test/api/chat/completions');
  });

  it('reports a failed status with the first 140 characters of the body', async () => {
    const body = `${'错'.repeat(139)}xyz`;
    const fetch = fakeFetch({ ok: false, status: 401, text: async () => body });
    const result = await testModelConnection(custom, 'en', UiDictionary.en, vi.fn(), { fetch, now: clock(0, 1) });
    expect(result).toEqual({ ok: false, latencyMs: 0, message: `HTTP 401: ${'错'.repeat(139)}x` });
  });

  it('sends nothing while the settings are incomplete', async () => {
    const fetch = vi.fn();
    const result = await testModelConnection({ ...custom, customBaseUrl: '  ' }, 'en', UiDictionary.en, vi.fn(), { fetch });
    expect(fetch).not.toHaveBeenCalled();
    expect(result).toMatchObject({ ok: false, message: UiDictionary.en.missingCustomFieldsHint });
  });

  it('aborts after 8 s and tells a time-out from a network failure', async () => {
    vi.useFakeTimers();
    const hanging = vi.fn((url, init) => new Promise((resolve, reject) => {
      init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
    }));
    const pending = testModelConnection(custom, 'en', UiDictionary.en, vi.fn(), { fetch: hanging, now: () => 0 });
    await vi.advanceTimersByTimeAsync(CONNECTION_TEST_TIMEOUT_MS - 1);
    expect(hanging.mock.calls[0][1].signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((await pending).message).toBe('Connection timed out (8s).');

    const refused = vi.fn(async () => { throw new TypeError('Failed to fetch'); });
    const failed = await testModelConnection(custom, 'zh-CN', UiDictionary['zh-CN'], vi.fn(), { fetch: refused, now: () => 0 });
    expect(failed).toEqual({ ok: false, latencyMs: 0, message: '连接失败：Failed to fetch' });
  });
});
