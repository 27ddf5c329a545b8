// The main view's reminders when the model cannot be reached yet: the hosted key field, or a bar
// that opens the model settings.
import { useState } from 'react';
import { resolveModelSettings } from './resolve.js';

export function KeyBars({ settings, texts, keyInputRef, onChangeSettings, onOpenModelSettings }) {
  // The first typed character already completes the settings; the field stays while the user is
  // still typing into it, and goes once it loses the focus (a click on Optimize, another field).
  const [typingKey, setTypingKey] = useState(false);
  const hosted = settings.providerMode !== 'custom';
  if (resolveModelSettings(settings).isComplete && !(hosted && typingKey)) return null;
  if (!hosted) {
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
        onFocus={() => setTypingKey(true)}
        onBlur={() => setTypingKey(false)}
        onChange={(event) => onChangeSettings({ deepseekApiKey: event.target.value }, { typing: true })}
      />
    </label>
  );
}
