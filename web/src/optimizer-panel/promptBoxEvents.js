// The prompt box's events, handled on the box itself. They are the page's busiest: every key
// brings a keydown, a keypress, a textInput, a beforeinput, an input, a keyup and a selection
// change, and React's page-wide listeners would work through each one (its change, before-input
// and select machinery, reading the selection back) for handlers the box does not have. So all
// but keydown stop at the box; keydown goes on to the window, where the panel's shortcuts are.

/**
 * Listens on `box` for as long as the returned function is not called. `handlers.current` holds
 * the latest { onInput(text), onKeyDown(event), onCompositionStart(), onCompositionEnd(),
 * onFocusChange(focused) }. The focus counts as left only when it moves on within the page: a
 * window that loses the keyboard keeps its box focused for when it comes back.
 */
export function listenOnPromptBox(box, handlers) {
  const doc = box.ownerDocument;
  let attached = true;
  const handled = {
    input: () => handlers.current.onInput(box.value),
    keydown: (event) => handlers.current.onKeyDown(event),
    compositionstart: () => handlers.current.onCompositionStart(),
    compositionend: () => handlers.current.onCompositionEnd(),
    focus: () => handlers.current.onFocusChange?.(true),
    // Judged once the focus has landed: during the blur the document may not say yet.
    blur: () => setTimeout(() => {
      if (attached && doc.activeElement !== box && doc.hasFocus()) handlers.current.onFocusChange?.(false);
    }, 0),
    compositionupdate: null,
    beforeinput: null,
    textInput: null,
    keypress: null,
    keyup: null,
  };
  const listeners = Object.entries(handled).map(([type, handle]) => [type, (event) => {
    if (type !== 'keydown') event.stopPropagation();
    handle?.(event);
  }]);
  for (const [type, listener] of listeners) box.addEventListener(type, listener);
  if (doc.activeElement === box) handlers.current.onFocusChange?.(true);
  // The caret's moves are told to the document; the first listener there keeps them from React
  // while the box has the focus.
  const selectionMoved = (event) => {
    if (doc.activeElement === box) event.stopImmediatePropagation();
  };
  doc.addEventListener('selectionchange', selectionMoved, true);
  return () => {
    attached = false;
    for (const [type, listener] of listeners) box.removeEventListener(type, listener);
    doc.removeEventListener('selectionchange', selectionMoved, true);
  };
}
