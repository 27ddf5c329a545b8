// The connection test of the model card: nothing is sent while the settings are incomplete, and a
// rejection becomes a failed result with its text.
import { browserConnectionTest } from '../browser-preview/connectionTest.js';
import { failureText } from '../shared/app/failureText.js';
import { isInsideApp } from '../shared/app/isInsideApp.js';
import { missingSettingsHintKey, requestKeyFields, resolveModelSettings } from './resolve.js';

/**
 * Resolves with {ok, latencyMs, message}; never rejects. Inside the program a key the stored model
 * settings (`stored`) hold is named, not sent. In a plain browser the request goes straight to the
 * endpoint (`browser` overrides that path's fetch and clock).
 */
export async function testModelConnection(settings, locale, texts, invoke, { stored, ...browser } = {}) {
  const resolved = resolveModelSettings(settings);
  if (!resolved.isComplete) {
    return { ok: false, latencyMs: 0, message: texts[missingSettingsHintKey(settings)] };
  }
  const req = {
    apiBaseUrl: resolved.apiBaseUrl,
    ...requestKeyFields(settings, stored),
    modelName: resolved.modelName,
    uiLocale: locale,
  };
  try {
    const result = isInsideApp()
      ? await invoke('test_llm_connection', { req })
      : await browserConnectionTest(resolved, locale, browser);
    return {
      ok: result?.ok === true,
      latencyMs: Number.isFinite(result?.latencyMs) ? result.latencyMs : 0,
      message: typeof result?.message === 'string' ? result.message : '',
    };
  } catch (error) {
    return { ok: false, latencyMs: 0, message: failureText(error, texts) };
  }
}
