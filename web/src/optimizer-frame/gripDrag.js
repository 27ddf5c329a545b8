// One resize drag from a grip: follows the captured pointer and sends coalesced resize requests.
import { computeGripFrame } from './gripFrame.js';

const END_EVENTS = ['pointerup', 'lostpointercapture', 'pointercancel'];

/**
 * Starts a grip drag for a pointer press. deps: {invoke, outerPosition, viewport()} where viewport
 * gives {width, height, scale}. At most one request is in flight; moves that arrive meanwhile
 * collapse into the latest, and the request that ends the drag carries finished: true.
 */
export function beginGripResize(pressEvent, direction, deps) {
  if (pressEvent.button !== 0) return;
  pressEvent.preventDefault();
  pressEvent.stopPropagation();

  const element = pressEvent.currentTarget;
  const pointerId = pressEvent.pointerId;
  const positionPromise = Promise.resolve()
    .then(() => deps.outerPosition())
    .catch(() => null);
  const start = deps.viewport();
  const startX = pressEvent.screenX;
  const startY = pressEvent.screenY;
  let dx = 0;
  let dy = 0;
  let moved = false;
  let running = false;
  let pending = null;

  async function runLoop() {
    try {
      const position = await positionPromise;
      if (!position) return;
      while (pending) {
        const request = pending;
        pending = null;
        const frame = computeGripFrame(direction, { ...start, x: position.x, y: position.y }, request.dx, request.dy);
        try {
          await deps.invoke('resize_optimizer_from_grip', { ...frame, finished: request.finished });
        } catch {
          // A refused resize ends this burst; the next pointer move starts another. The request that
          // ends the drag still goes out, so the native side learns that the drag is over.
          if (!pending?.finished) return;
        }
      }
    } finally {
      running = false;
    }
  }

  function send(finished) {
    pending = { dx, dy, finished };
    if (running) return;
    running = true;
    runLoop();
  }

  function onEvent(event) {
    if (event.pointerId !== pointerId) return;
    if (event.type === 'pointermove' || event.type === 'pointerup') {
      dx = event.screenX - startX;
      dy = event.screenY - startY;
      if (dx !== 0 || dy !== 0) moved = true;
    }
    const ended = event.type !== 'pointermove';
    if (ended) {
      for (const type of ['pointermove', ...END_EVENTS]) element.removeEventListener(type, onEvent);
    }
    if (moved) send(ended);
  }

  try {
    element.setPointerCapture?.(pointerId);
  } catch {
    // Without capture the drag still follows moves over the element.
  }
  for (const type of ['pointermove', ...END_EVENTS]) element.addEventListener(type, onEvent);
}
