// The prompt box and its toolbar. An invisible copy of the text sizes the card, so the box grows
// with its content without measuring in script. The box follows the prompt's text itself: a key
// renders it alone.
import { memo } from 'react';
import { ClipboardPaste, RotateCcw, Trash2 } from 'lucide-react';
import { usePromptText } from './promptText.js';

export const InputCard = memo(function InputCard({
  texts, inputRef, prompt, expanded, hasDraft, onInput, onKeyDown, onCompositionStart, onCompositionEnd, onPaste, onClear, onRestore,
}) {
  const input = usePromptText(prompt);
  return (
    <div className={`kivo-input-card${expanded ? ' is-expanded' : ''}`}>
      <div className="kivo-input-sizer" aria-hidden="true">
        {input || texts.inputPlaceholder}
        {'\u200b'}
      </div>
      <textarea
        ref={inputRef}
        className="kivo-prompt-input"
        aria-label={texts.panelTitle}
        value={input}
        placeholder={texts.inputPlaceholder}
        spellCheck={false}
        // The prompt box is where a keyboard user starts, ahead of the header and the role bar.
        tabIndex={1}
        onCompositionStart={onCompositionStart}
        onCompositionEnd={onCompositionEnd}
        onChange={(event) => onInput(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="kivo-input-tools">
        <button type="button" className="kivo-chip-btn" onClick={onPaste}>
          <ClipboardPaste size={11} />
          {texts.pasteBtn}
        </button>
        {input !== '' ? (
          <button type="button" className="kivo-chip-btn" onClick={onClear}>
            <Trash2 size={11} />
            {texts.clearBtn}
          </button>
        ) : (
          hasDraft && (
            <button type="button" className="kivo-chip-btn" onClick={onRestore}>
              <RotateCcw size={11} />
              {texts.restoreDraftBtn}
            </button>
          )
        )}
      </div>
    </div>
  );
});

export const Toolbar = memo(function Toolbar({ texts, toneChip, triageMode, onCycleTriage, modelTag, depth, onDepth }) {
  const triageLabel = { auto: texts.triageChipAuto, on: texts.triageChipOn, off: texts.triageChipOff }[triageMode] ?? texts.triageChipAuto;
  return (
    <div className="kivo-toolbar">
      {toneChip}
      <button
        type="button"
        className={`kivo-chip-btn kivo-triage-chip is-${triageMode}`}
        title={texts.triageChipTip}
        onClick={onCycleTriage}
      >
        {triageLabel}
      </button>
      <span className="kivo-model-tag" title={modelTag}>
        {modelTag}
      </span>
      <span className="kivo-depth-switch" role="group">
        {[
          ['direct', texts.modeDirectShort, texts.modeDirectTip],
          ['deep', texts.modeDeepShort, texts.modeDeepTip],
        ].map(([value, label, tip]) => (
          <button
            type="button"
            key={value}
            title={tip}
            aria-pressed={depth === value}
            className={`kivo-depth-pill is-${value}${depth === value ? ' is-active' : ''}`}
            onClick={() => onDepth(value)}
          >
            {label}
          </button>
        ))}
      </span>
    </div>
  );
});
