// The browser preview's own press tracking on the pet: in the application the native side turns
// presses into drags; in a plain browser a press that moves far enough becomes a drag here, told
// to the controller as the same drag phases the native side sends. There is no window rim to
// slide along in a browser, so a drag always lifts the pet.
const DRAG_PX_PERCHED = 10;
const DRAG_PX_FREE = 6;

export class PreviewPress {
  constructor() {
    this.press = null; // {x, y, perched, dragging, lastX, lastAt}
  }

  /** A left press at screen point (x, y) at `now` ms. */
  down(x, y, perched, now) {
    this.press = { x, y, perched: Boolean(perched), dragging: false, lastX: x, lastAt: now };
  }

  /** The pointer moved; returns a drag phase payload to hand on, or null. */
  move(x, y, now) {
    const p = this.press;
    if (!p) return null;
    if (!p.dragging) {
      if (Math.hypot(x - p.x, y - p.y) <= (p.perched ? DRAG_PX_PERCHED : DRAG_PX_FREE)) return null;
      p.dragging = true;
      p.lastX = x;
      p.lastAt = now;
      return { phase: 'started', vx: 0, vy: 0, railSliding: false };
    }
    const dt = (now - p.lastAt) / 1000;
    const vx = dt > 0 ? (x - p.lastX) / dt : 0;
    p.lastX = x;
    p.lastAt = now;
    return { phase: 'moving', vx, vy: 0, railSliding: false };
  }

  /** The button went up; returns the landing payload when the press had become a drag. */
  up() {
    const p = this.press;
    this.press = null;
    return p?.dragging ? { phase: 'landed', vx: 0, vy: 0, railSliding: false } : null;
  }
}
