// Geometry of a window resize from one of the frame's grips.

export const MIN_PANEL_WIDTH = 340;
export const MIN_PANEL_HEIGHT = 280;

export const GRIP_ZONES = Object.freeze([
  { className: 'is-n', direction: 'North' },
  { className: 'is-s', direction: 'South' },
  { className: 'is-w', direction: 'West' },
  { className: 'is-e', direction: 'East' },
  { className: 'is-nw', direction: 'NorthWest' },
  { className: 'is-ne', direction: 'NorthEast' },
  { className: 'is-sw', direction: 'SouthWest' },
  { className: 'is-se', direction: 'SouthEast' },
]);

/** "left" and "none" stay, anything else points right. */
export function normalizePointerSide(value) {
  return value === 'left' || value === 'none' ? value : 'right';
}

/** Nearest integer, halves going up (2.5 → 3, -2.5 → -2). */
const nearest = (value) => Math.round(value);

/**
 * The window frame after dragging a grip by (dx, dy) logical pixels.
 * start: {width, height (logical viewport size), scale (device pixel ratio), x, y (physical outer position)}.
 * Returns {x, y, width, height}; height is null when the grip moves neither the top nor the bottom edge.
 */
export function computeGripFrame(direction, start, dx, dy) {
  const west = direction.includes('West');
  const east = direction.includes('East');
  const north = direction.includes('North');
  const south = direction.includes('South');
  const widthChange = west ? -dx : east ? dx : 0;
  const width = Math.max(MIN_PANEL_WIDTH, nearest(start.width + widthChange));
  const height = north || south ? Math.max(MIN_PANEL_HEIGHT, nearest(start.height + (north ? -dy : dy))) : null;
  // The opposite edge stays put: a west or north drag moves the origin by the size change.
  const x = start.x + (west ? nearest((start.width - width) * start.scale) : 0);
  const y = start.y + (north && height !== null ? nearest((start.height - height) * start.scale) : 0);
  return { x, y, width, height };
}
