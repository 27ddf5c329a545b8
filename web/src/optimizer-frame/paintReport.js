// Tells the native side that the page has painted a frame at its viewport's size: an opening panel
// waits off-screen until its page has painted at the window's final size.

// The card's box in the viewport, [x, y, width, height], when it has one: the native side shows
// the panel once its own drawing has the card whole there.
function cardBox(card) {
  const element = card?.();
  if (!element) return null;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0 ? [box.x, box.y, box.width, box.height] : null;
}

/**
 * Sends { width, height } of the viewport once a frame has been painted at that size, with
 * card: [x, y, width, height] of the element card() gives when it has a size: the size is read at
 * the start of one frame and sent at the start of the next if it held. A resize starts the count
 * again. Returns the disarm function.
 */
export function armPaintReport(send, win = globalThis.window, card = null) {
  if (!win || typeof win.requestAnimationFrame !== 'function') return () => {};
  let frame = 0;
  const size = () => ({ width: win.innerWidth, height: win.innerHeight });
  const start = () => {
    if (frame) win.cancelAnimationFrame(frame);
    frame = win.requestAnimationFrame(() => {
      const painting = size();
      frame = win.requestAnimationFrame(() => {
        frame = 0;
        const now = size();
        if (now.width !== painting.width || now.height !== painting.height) {
          start();
          return;
        }
        const box = cardBox(card);
        send(box ? { ...now, card: box } : now);
      });
    });
  };
  win.addEventListener('resize', start);
  start();
  return () => {
    win.removeEventListener('resize', start);
    if (frame) win.cancelAnimationFrame(frame);
    frame = 0;
  };
}
