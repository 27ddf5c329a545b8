// Reports the panel's content height so the native side can fit the window to it.

function verticalPadding(element) {
  const style = element.ownerDocument.defaultView.getComputedStyle(element);
  return (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
}

/**
 * Measures now and on every size change of the panel; sends ceil(panel height + the parent's
 * vertical padding) whenever it differs from the last value sent since arming. Returns the disarm
 * function.
 */
export function armHeightReport(panel, send, ResizeObserverImpl = globalThis.ResizeObserver) {
  const parent = panel.parentElement;
  if (!parent) return () => {};
  let lastSent = 0;
  const measure = () => {
    const height = panel.getBoundingClientRect().height;
    if (!height) return;
    const report = Math.ceil(height + verticalPadding(parent));
    if (report === lastSent) return;
    lastSent = report;
    send(report);
  };
  measure();
  if (typeof ResizeObserverImpl !== 'function') return () => {};
  const observer = new ResizeObserverImpl(measure);
  observer.observe(panel);
  return () => observer.disconnect();
}
