// Tells the native side that the page has painted a frame at its viewport's size: an opening panel
// waits off-screen until its page has painted at the window's final size.

/**
 * Sends { width, height } of the viewport once a frame has been painted at that size: the size is
 * read at the start of one frame and sent at the start of the next if it held. A resize starts the
 * count again. Returns the disarm function.
 */
export function armPaintReport(send, win = globalThis.window) {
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
        if (now.width === painting.width && now.height === painting.height) send(now);
        else start();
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
