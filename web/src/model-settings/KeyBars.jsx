// The main view's reminders when the model cannot be reached yet: the hosted key field, or a bar
// that opens the model settings.
import { resolveModelSettings } from './resolve.js';

export function KeyBars({ settings, texts, keyInputRef, onChangeSettings, onOpenModelSettings }) {
  if (resolveModelSettings(settings).isComplete) return null;
  if (settings.providerMode === 'custom') {
    return (
      <button type="button" className="kivo-key-bar is-clickable" onClick={onOpenModelSettings}>
        {texts.missingCustomFieldsHint}
      </button>
    );
  }
  return (
    <label className="kivo-key-bar">
      <span>{texts.apiKeyBannerDeepseek}</span>
      <input
        ref={keyInputRef}
        type="password"
        className="kivo-text-field"
        autoComplete="off"
        spellCheck={false}
        value={settings.deepseekApiKey}
        placeholder={texts.apiKeyPlaceholder}
        onChange={(event) => onChangeSettings({ deepseekApiKey: event.target.value }, { typing: true })}
      />
    </label>
  );
}
