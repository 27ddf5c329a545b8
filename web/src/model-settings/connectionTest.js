// The connection test of the model card: nothing is sent while the settings are incomplete, and a
// rejection becomes a failed result with its text.
import { missingSettingsHintKey, resolveModelSettings } from './resolve.js';

/** Resolves with {ok, latencyMs, message}; never rejects. */
export async function testModelConnection(settings, locale, texts, invoke) {
  const resolved = resolveModelSettings(settings);
  if (!resolved.isComplete) {
    return { ok: false, latencyMs: 0, message: texts[missingSettingsHintKey(settings)] };
  }
  const req = {
    apiBaseUrl: resolved.apiBaseUrl,
    apiKey: resolved.apiKey,
    modelName: resolved.modelName,
    uiLocale: locale,
  };
  try {
    const result = await invoke('test_llm_connection', { req });
    return {
      ok: result?.ok === true,
      latencyMs: Number.isFinite(result?.latencyMs) ? result.latencyMs : 0,
      message: typeof result?.message === 'string' ? result.message : '',
    };
  } catch (error) {
    return { ok: false, latencyMs: 0, message: typeof error === 'string' ? error : String(error?.message ?? error) };
  }
}
