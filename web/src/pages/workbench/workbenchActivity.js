// Binds the workbench's key sampler to its own document: which events count, when the page counts
// as active, and a sample every 225 ms.

export const SAMPLE_INTERVAL_MS = 225;

const isPasswordInput = (element) => element?.tagName === 'INPUT' && String(element.type).toLowerCase() === 'password';

/**
 * Attaches the listeners and the timer; returns the function that detaches them. `onSample(sample,
 * wheel)` gets each sample, `onCancel()` runs when counting stops short, `onCopied()` on a copy.
 */
export function bindWorkbenchActivity({ sampler, isPerched, onSample, onCancel, onCopied, win = window, now = () => performance.now() }) {
  const doc = win.document;
  let wheel = false;
  let composing = false;

  const active = () => doc.visibilityState === 'visible' && doc.hasFocus() && !isPasswordInput(doc.activeElement);
  const counts = (event) => active() && !(event.target instanceof win.Element && event.target.closest('[data-companion-preview]'));
  const cancel = () => {
    sampler.reset(now());
    wheel = false;
    composing = false;
    onCancel();
  };
  const resetOrCancel = () => (active() ? sampler.reset(now()) : cancel());

  const listeners = [
    [win, 'keydown', (e) => { if (!composing && counts(e)) sampler.key(e, now()); }, { capture: true }],
    [win, 'compositionstart', (e) => {
      if (!counts(e)) return;
      sampler.startComposition(now());
      composing = true;
    }, { capture: true }],
    [win, 'compositionend', () => {
      if (!composing) return;
      sampler.committedComposition();
      composing = false;
    }, { capture: true }],
    [win, 'pointermove', (e) => { if (counts(e)) sampler.pointer(); }, { passive: true }],
    [win, 'pointerdown', (e) => { if (counts(e)) sampler.pointer(); }, { passive: true }],
    [win, 'wheel', (e) => {
      if (!counts(e)) return;
      sampler.pointer();
      wheel = true;
    }, { passive: true }],
    [win, 'copy', (e) => {
      if (!counts(e)) return;
      sampler.pointer();
      onCopied();
    }],
    [win, 'blur', cancel],
    [win, 'focus', resetOrCancel],
    [doc, 'visibilitychange', resetOrCancel],
    [doc, 'focusin', () => { if (!active()) cancel(); }],
  ];
  for (const [target, type, handler, options] of listeners) target.addEventListener(type, handler, options);
  sampler.reset(now());
  const timer = win.setInterval(() => {
    if (!active()) return;
    onSample(sampler.flush(now(), isPerched()), wheel);
    wheel = false;
  }, SAMPLE_INTERVAL_MS);

  return () => {
    win.clearInterval(timer);
    for (const [target, type, handler, options] of listeners) target.removeEventListener(type, handler, options);
    sampler.reset(now());
  };
}
