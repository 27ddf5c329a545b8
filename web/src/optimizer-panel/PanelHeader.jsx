// The panel's header: pointer nub, title, language, settings, pin and close.
import { memo } from 'react';
import { ArrowLeft, Pin, Settings, X } from 'lucide-react';

// A press on these starts no window drag.
const NON_DRAG_TARGETS = 'button, input, textarea, a, label';

export const PanelHeader = memo(function PanelHeader({ texts, title, pinned, hubOpen, version, onHeaderDragStart, onToggleLocale, onSettings, onBack, onTogglePin, onClose }) {
  const onMouseDown = (event) => {
    if (!onHeaderDragStart || event.target.closest?.(NON_DRAG_TARGETS)) return;
    onHeaderDragStart(event);
  };
  return (
    <header className={`kivo-panel-header${onHeaderDragStart ? ' is-draggable' : ''}`} onMouseDown={onMouseDown}>
      {hubOpen ? (
        <span className="kivo-panel-title-wrap">
          <button type="button" className="kivo-icon-btn" title={texts.settingsBackBtn} aria-label={texts.settingsBackBtn} onClick={onBack}>
            <ArrowLeft size={14} />
          </button>
          <h1 className="kivo-panel-title">{texts.settingsHubTitle}</h1>
          <span className="kivo-version-tag">v{version}</span>
        </span>
      ) : (
        <h1 className="kivo-panel-title">{title}</h1>
      )}
      <div className="kivo-panel-actions">
        <button type="button" className="kivo-icon-btn kivo-lang-toggle" onClick={onToggleLocale}>
          {texts.langToggleLabel}
        </button>
        <button type="button" className="kivo-icon-btn kivo-settings-btn" title={texts.settingsTip} aria-label={texts.settingsTip} onClick={onSettings}>
          <Settings size={14} />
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
        <button type="button" className="kivo-icon-btn kivo-close-btn" title={texts.closeTip} aria-label={texts.closeTip} onClick={onClose}>
          <X size={14} />
        </button>
      </div>
    </header>
  );
});
