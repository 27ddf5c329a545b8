// The optimizer panel's shell: header with title, language, pin and close, the prompt input and
// the corner grip. The optimizing body joins it later.
import { useEffect, useRef, useState } from 'react';
import { Pin, X } from 'lucide-react';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { reportLocaleToNative, toggleUiLocale, usePageLocale } from '../shared/i18n/localeFlow.js';
import { saveStoredLocale } from '../shared/storage/locale.js';
import { savePanelLocale, storedPreferencesLocale } from './panelPreferences.js';

// A press on these starts no window drag.
const NON_DRAG_TARGETS = 'button, input, textarea, a, label';

export function PromptOptimizerPanel({
  panelRef,
  pointerSide = 'right',
  pinned = false,
  focusSignal = 0,
  onHeaderDragStart,
  onResizeCornerPointerDown,
  onTogglePin,
  onClose,
}) {
  const [locale, setLocale] = usePageLocale();
  const [draft, setDraft] = useState('');
  const inputRef = useRef(null);
  const texts = UiDictionary[locale];

  useEffect(() => {
    reportLocaleToNative(locale);
  }, [locale]);

  // Preferences on disk name the locale the user chose last; other pages find it in storage next time.
  useEffect(() => {
    storedPreferencesLocale()
      .then((stored) => {
        if (!stored) return;
        setLocale(stored);
        saveStoredLocale(stored);
      })
      .catch(() => {});
  }, [setLocale]);

  useEffect(() => {
    if (focusSignal > 0) inputRef.current?.focus();
  }, [focusSignal]);

  useEffect(() => {
    const onKey = (event) => {
      if (event.key === 'Escape' && !pinned) onClose?.();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [pinned, onClose]);

  const onHeaderMouseDown = (event) => {
    if (!onHeaderDragStart || event.target.closest?.(NON_DRAG_TARGETS)) return;
    onHeaderDragStart(event);
  };

  const onToggleLocale = () =>
    toggleUiLocale(locale, { applyLocale: setLocale, persistPreferences: savePanelLocale });

  return (
    <section ref={panelRef} className="kivo-glass-panel" data-locale={locale}>
      {pointerSide !== 'none' && <span className={`kivo-panel-pointer is-${pointerSide}`} aria-hidden="true" />}
      <header
        className={`kivo-panel-header${onHeaderDragStart ? ' is-draggable' : ''}`}
        onMouseDown={onHeaderMouseDown}
      >
        <h1 className="kivo-panel-title">{texts.panelTitle}</h1>
        <div className="kivo-panel-actions">
          <button type="button" className="kivo-icon-btn kivo-lang-toggle" onClick={onToggleLocale}>
            {texts.langToggleLabel}
          </button>
          <button
            type="button"
            className={`kivo-icon-btn kivo-pin-btn${pinned ? ' is-active' : ''}`}
            title={pinned ? texts.unpinTip : texts.pinTip}
            aria-label={pinned ? texts.unpinTip : texts.pinTip}
            aria-pressed={pinned}
            onClick={onTogglePin}
          >
            <Pin size={14} />
          </button>
          <button
            type="button"
            className="kivo-icon-btn kivo-close-btn"
            title={texts.closeTip}
            aria-label={texts.closeTip}
            onClick={onClose}
          >
            <X size={14} />
          </button>
        </div>
      </header>
      <textarea
        ref={inputRef}
        className="kivo-prompt-input"
        rows={5}
        value={draft}
        placeholder={texts.inputPlaceholder}
        onChange={(event) => setDraft(event.target.value)}
      />
      {onResizeCornerPointerDown && (
        <span className="kivo-corner-grip" aria-hidden="true" onPointerDown={onResizeCornerPointerDown} />
      )}
    </section>
  );
}

export default PromptOptimizerPanel;
