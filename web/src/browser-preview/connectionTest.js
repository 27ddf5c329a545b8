// The connection test without a native side: the smallest request straight to the endpoint.
import { chatCompletionsUrl, requestHeaders, responseText } from './endpoint.js';

export const CONNECTION_TEST_TIMEOUT_MS = 8000;
const BODY_PREVIEW_CHARS = 140;

const texts = (english) => ({
  connected: (ms) => (english ? `Connected (${ms} ms)` : `连接正常（${ms} ms）`),
  timedOut: english ? 'Connection timed out (8s).' : '连接超时（8s），请检查网络或接口地址。',
  failed: (detail) => (english ? `Connection failed: ${detail}` : `连接失败：${detail}`),
});

/**
 * `resolved` is the complete {apiBaseUrl, modelName, apiKey}. Resolves with {ok, latencyMs, message};
 * rejects with the failure text, as the native command does.
 */
export async function browserConnectionTest(resolved, locale, { fetch: fetchImpl = globalThis.fetch, now = () => performance.now() } = {}) {
  const t = texts(locale === 'en');
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), CONNECTION_TEST_TIMEOUT_MS);
  const started = now();
  try {
    let response;
    try {
      response = await fetchImpl(chatCompletionsUrl(resolved.apiBaseUrl), {
        method: 'POST',
        headers: requestHeaders(resolved.apiKey),
        body: JSON.stringify({ model: resolved.modelName, stream: false, max_tokens: 4, messages: [{ role: 'user', content: 'ping' }] }),
        signal: controller.signal,
      });
    } catch (error) {
      throw controller.signal.aborted ? t.timedOut : t.failed(String(error?.message ?? error));
    }
    const latencyMs = Math.round(now() - started);
    if (!response.ok) {
      // The abort still bounds a body that never ends.
      const body = await responseText(response);
      throw `HTTP ${response.status}: ${Array.from(body).slice(0, BODY_PREVIEW_CHARS).join('')}`;
    }
    return { ok: true, latencyMs, message: t.connected(latencyMs) };
  } finally {
    clearTimeout(timer);
  }
}
