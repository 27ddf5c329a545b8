// Where a click on the 180 × 220 stage lands: on the body or through it, which touch zone, and
// what the click does (suppressed near drags, debounced, a touch with Option or a right button,
// otherwise the optimizer toggle).
const CLICK_SUPPRESS_AFTER_DRAG_MS = 520;
const CLICK_MOVE_LIMIT_PX = 6;
const DEBOUNCE_MS = 180;

export const spatialMode = (shownState, wallPose) => (shownState === 'peeking' || wallPose ? 'wall_perched' : 'free_desktop');

export function isClickSuppressed({ dragging, lastDragEndAt, now, downAt, upAt }) {
  if (dragging) return true;
  if (Number.isFinite(lastDragEndAt) && now - lastDragEndAt < CLICK_SUPPRESS_AFTER_DRAG_MS) return true;
  if (downAt && upAt && Math.hypot(upAt.x - downAt.x, upAt.y - downAt.y) > CLICK_MOVE_LIMIT_PX) return true;
  return false;
}

export function hitsBody(x, y, mode, pointerSide = null) {
  if (!Number.isFinite(x) || !Number.isFinite(y) || x < 0 || y < 0 || x > 180 || y > 220) return false;
  if (mode === 'wall_perched') {
    if (y < 42 || y > 179) return false;
    return (x >= 34 && x <= 152) || (x >= 18 && x <= 74 && y >= 92);
  }
  if (x >= 28 && x <= 154 && y >= 22 && y <= 202) return true;
  if (x >= 18 && x <= 78 && y >= 90 && y <= 188) return true;
  if (pointerSide === 'left' && x >= 4 && x <= 52 && y >= 94 && y <= 148) return true;
  if (pointerSide === 'right' && x >= 128 && x <= 176 && y >= 94 && y <= 148) return true;
  return false;
}

export function touchZone(x, y, mode) {
  if (mode === 'wall_perched') {
    if (x >= 18 && x < 64 && y >= 112 && y <= 179) return 'tail';
    return y <= 136 ? 'head' : 'cheek';
  }
  if (x >= 18 && x < 66 && y >= 96 && y <= 188) return 'tail';
  return y <= 98 ? 'head' : 'cheek';
}

const TOUCH_ACTION = Object.freeze({ head: 'pat_head', cheek: 'poke_cheek', tail: 'touch_tail' });

/** {action: 'toggle'|'pat_head'|'poke_cheek'|'touch_tail'|'none', reason?, zone?} */
export function clickAction({ suppressed, x, y, mode, pointerSide, now, lastAcceptedAt, optionHeld, rightButton }) {
  if (suppressed) return { action: 'none', reason: 'drag_active' };
  if (!hitsBody(x, y, mode, pointerSide)) return { action: 'none', reason: 'transparent' };
  if (Number.isFinite(lastAcceptedAt) && now - lastAcceptedAt < DEBOUNCE_MS) return { action: 'none', reason: 'debounced' };
  const zone = touchZone(x, y, mode);
  if (optionHeld || rightButton) return { action: TOUCH_ACTION[zone], zone };
  return { action: 'toggle', zone };
}
