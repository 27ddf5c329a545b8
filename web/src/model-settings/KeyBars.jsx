// The main view's reminders when the model cannot be reached yet: the hosted key field, or a bar
// that opens the model settings.
import { memo, useEffect, useRef, useState } from 'react';
import { resolveModelSettings } from './resolve.js';

// Calls `leave` once the pointer that is pressed now has been released and its click handled.
function afterPointerRelease(leave) {
  const events = ['pointerup', 'pointercancel'];
  let timer = null;
  const released = () => {
    for (const name of events) window.removeEventListener(name, released, true);
    // The click of this press is dispatched right after its release, before any timer runs.
    timer = setTimeout(leave, 0);
  };
  for (const name of events) window.addEventListener(name, released, true);
  return () => {
    for (const name of events) window.removeEventListener(name, released, true);
    clearTimeout(timer);
  };
}

export const KeyBars = memo(function KeyBars({ settings, texts, keyInputRef, onChangeSettings, onOpenModelSettings }) {
  // The first typed character already completes the settings; the field stays while the user is
  // still typing into it, and goes once it loses the focus (Tab, another field). When a press
  // elsewhere takes the focus, it goes only after that press is released: leaving at once would
  // move what lies below it (Optimize) away from under the pointer and the click would be lost.
  const [typingKey, setTypingKey] = useState(false);
  const pressed = useRef(false);
  const pendingLeave = useRef(null);
  const hosted = settings.providerMode !== 'custom';
  const shown = !resolveModelSettings(settings).isComplete || (hosted && typingKey);

  useEffect(() => {
    const down = () => {
      pressed.current = true;
    };
    const up = () => {
      pressed.current = false;
    };
    window.addEventListener('pointerdown', down, true);
    window.addEventListener('pointerup', up, true);
    window.addEventListener('pointercancel', up, true);
    return () => {
      window.removeEventListener('pointerdown', down, true);
      window.removeEventListener('pointerup', up, true);
      window.removeEventListener('pointercancel', up, true);
      pendingLeave.current?.();
    };
  }, []);

  const stopPendingLeave = () => {
    pendingLeave.current?.();
    pendingLeave.current = null;
  };

  const leave = () => {
    stopPendingLeave();
    if (!pressed.current) {
      setTypingKey(false);
      return;
    }
    pendingLeave.current = afterPointerRelease(() => {
      pendingLeave.current = null;
      setTypingKey(false);
    });
  };

  if (!shown) return null;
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
        onFocus={() => {
          stopPendingLeave();
          setTypingKey(true);
        }}
        onBlur={leave}
        onChange={(event) => onChangeSettings({ deepseekApiKey: event.target.value }, { typing: true })}
      />
    </label>
  );
});
