// What the panel sends to the model service: the hosted provider's fixed endpoint and model, or the
// user's own endpoint.
import { HOSTED_MODEL } from '../shared/storage/modelSettings.js';

// The hosted provider's chat-completions service; the native engine uses the same default.
export const HOSTED_BASE_URL = 'https://api.deepseek.com';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

export function resolveModelSettings(settings) {
  if (settings?.providerMode === 'custom') {
    const apiBaseUrl = trimmed(settings.customBaseUrl);
    const modelName = trimmed(settings.customModelName);
    const apiKey = trimmed(settings.customApiKey);
    return { apiBaseUrl, modelName, apiKey, isComplete: apiBaseUrl !== '' && modelName !== '' && apiKey !== '' };
  }
  const apiKey = trimmed(settings?.deepseekApiKey);
  return { apiBaseUrl: HOSTED_BASE_URL, modelName: HOSTED_MODEL, apiKey, isComplete: apiKey !== '' };
}

/** The dictionary key of the hint for incomplete settings. */
export function missingSettingsHintKey(settings) {
  return settings?.providerMode === 'custom' ? 'missingCustomFieldsHint' : 'missingDeepseekKeyHint';
}

/** The model tag of the toolbar. */
export function modelTagText(settings, texts) {
  if (settings?.providerMode === 'custom') return trimmed(settings.customModelName) || texts.modeCustomLabel;
  return HOSTED_MODEL;
}
