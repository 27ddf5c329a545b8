// The head point of each frame (position, angle, clip line, face mask), from the table that ships
// with the art; frames without a row take the defaults.
import headData from 'virtual:kivo-head-data';

const DEFAULT_HEAD = Object.freeze({ x: 94, y: 91, angle: 2.6, clipLine: null, mask: null, known: false });
const DEFAULT_PERCHED_HEAD = Object.freeze({ x: 94, y: 140, angle: 0.6, clipLine: 177.5, mask: null, known: false });

export const faceMasks = headData?.masks ?? null;

export function headRow(clip, frame, perched, table = headData?.table) {
  const row = table?.clips?.[clip]?.[frame];
  if (!Array.isArray(row)) return perched ? DEFAULT_PERCHED_HEAD : DEFAULT_HEAD;
  const [x, y, angle, clipLine, mask] = row;
  return { x, y, angle, clipLine: clipLine ?? null, mask: mask ?? null, known: true };
}
