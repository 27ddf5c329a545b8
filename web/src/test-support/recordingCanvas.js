// A 2D context for tests that records what is painted: every call with the fill and stroke style,
// the alpha and the point the current transform puts the origin at. save/restore, translate,
// scale, rotate, transform and setTransform keep the state as a canvas does (`at` is in canvas
// pixels); gradients remember
// their colour stops, and a gradient style is recorded as its first stop's colour.

const IDENTITY = [1, 0, 0, 1, 0, 0];

function multiply([a, b, c, d, e, f], [a2, b2, c2, d2, e2, f2]) {
  return [a * a2 + c * b2, b * a2 + d * b2, a * c2 + c * d2, b * c2 + d * d2, a * e2 + c * f2 + e, b * e2 + d * f2 + f];
}

const styleName = (style) => (typeof style === 'object' && style?.stops ? style.stops[0]?.[1] : style);

export function recordingContext() {
  let state = { fillStyle: '#000000', strokeStyle: '#000000', globalAlpha: 1, matrix: IDENTITY };
  const stack = [];
  const calls = [];
  const transformBy = (m) => { state.matrix = multiply(state.matrix, m); };
  const methods = {
    save: () => stack.push({ ...state }),
    restore: () => { state = stack.pop() ?? state; },
    setTransform: (a, b, c, d, e, f) => { state.matrix = [a, b, c, d, e, f]; },
    translate: (x, y) => transformBy([1, 0, 0, 1, x, y]),
    scale: (x, y) => transformBy([x, 0, 0, y, 0, 0]),
    rotate: (r) => transformBy([Math.cos(r), Math.sin(r), -Math.sin(r), Math.cos(r), 0, 0]),
    transform: (a, b, c, d, e, f) => transformBy([a, b, c, d, e, f]),
    createRadialGradient: (...args) => ({ kind: 'radial', args, stops: [], addColorStop(offset, color) { this.stops.push([offset, color]); } }),
    createLinearGradient: (...args) => ({ kind: 'linear', args, stops: [], addColorStop(offset, color) { this.stops.push([offset, color]); } }),
    measureText: (text) => ({ width: String(text).length * 6 }),
  };
  const ctx = new Proxy({}, {
    get(target, key) {
      if (key === 'calls') return calls;
      if (key === 'currentMatrix') return state.matrix;
      if (key in methods) return methods[key];
      if (key === 'fillStyle' || key === 'strokeStyle' || key === 'globalAlpha') return state[key];
      if (key in target) return target[key];
      return (...args) => {
        const [, , , , e, f] = state.matrix;
        calls.push({
          op: key, args, fill: styleName(state.fillStyle), stroke: styleName(state.strokeStyle),
          alpha: state.globalAlpha, at: { x: e, y: f }, matrix: state.matrix,
        });
      };
    },
    set(target, key, value) {
      if (key === 'fillStyle' || key === 'strokeStyle' || key === 'globalAlpha') state[key] = value;
      else target[key] = value;
      return true;
    },
  });
  return ctx;
}

/** The calls that painted with `colour` (fill or stroke, as the call paints). */
export function paintedWith(calls, colour) {
  return calls.filter((c) => ((c.op === 'fill' || c.op === 'fillRect' || c.op === 'fillText') && c.fill === colour)
    || ((c.op === 'stroke' || c.op === 'strokeRect') && c.stroke === colour));
}
