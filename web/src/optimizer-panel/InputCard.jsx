// The prompt box and its toolbar. An invisible copy of the text sizes the card, so the box grows
// with its content. While the user types, the box is left to the browser: its text goes into the
// prompt's store, the copy follows only when the card's height may change (promptSizer.js), and
// nothing renders (a controlled box also rewrote its whole default text at every key). Only a
// change made elsewhere (clearing, pasting, a restored draft, an opening that starts clean) is
// written into the box. The box's events are taken on the box itself (promptBoxEvents.js).
import { memo, useLayoutEffect, useRef } from 'react';
import { ClipboardPaste, RotateCcw, Trash2 } from 'lucide-react';
import { usePromptDerived } from './promptText.js';
import { copyMustFollow } from './promptSizer.js';
import { listenOnPromptBox } from './promptBoxEvents.js';

const hasText = (text) => text !== '';

export const InputCard = memo(function InputCard({
  texts, inputRef, prompt, expanded, hasDraft, onInput, onKeyDown, onCompositionStart, onCompositionEnd, onFocusChange, onPaste, onClear,
  onRestore,
}) {
  const filled = usePromptDerived(prompt, hasText);
  const sizerRef = useRef(null);
  const handlers = useRef(null);
  handlers.current = { onInput, onKeyDown, onCompositionStart, onCompositionEnd, onFocusChange };
  useLayoutEffect(() => {
    const box = inputRef.current;
    return box ? listenOnPromptBox(box, handlers) : undefined;
  }, [inputRef]);
  useLayoutEffect(() => {
    let shown = null;
    const follow = () => {
      const text = prompt.get();
      const box = inputRef.current;
      const sizer = sizerRef.current;
      const typed = Boolean(box) && box.value === text;
      if (box && !typed) box.value = text;
      if (!sizer) return;
      const overflowing = () => box.scrollHeight > box.clientHeight;
      if (!copyMustFollow({ shown, text, typed, overflowing })) return;
      sizer.textContent = `${text || texts.inputPlaceholder}\u200b`;
      shown = text;
    };
    follow();
    return prompt.subscribe(follow);
  }, [prompt, inputRef, texts]);
  return (
    <div className={`kivo-input-card${expanded ? ' is-expanded' : ''}`}>
      <div className="kivo-input-sizer" aria-hidden="true" ref={sizerRef} />
      <textarea
        ref={inputRef}
        className="kivo-prompt-input"
        aria-label={texts.panelTitle}
        defaultValue=""
        placeholder={texts.inputPlaceholder}
        spellCheck={false}
        // The prompt box is where a keyboard user starts, ahead of the header and the role bar.
        tabIndex={1}
      />
      <div className="kivo-input-tools">
        <button type="button" className="kivo-chip-btn" onClick={onPaste}>
          <ClipboardPaste size={11} />
          {texts.pasteBtn}
        </button>
        {filled ? (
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
