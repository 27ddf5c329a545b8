import { describe, expect, it, vi } from 'vitest';
import { computeGripFrame, normalizePointerSide } from './gripFrame.js';
import { beginGripResize } from './gripDrag.js';
import { settle } from '../test-support/fakeShell.js';

const start = { width: 412, height: 300, scale: 2, x: 1000, y: 500 };

describe('computeGripFrame', () => {
  it.each([
    ['West +100 hits the minimum width; x moves by the change in physical pixels', 'West', 100, 0,
      { x: 1144, y: 500, width: 340, height: null }],
    ['West -50 grows leftwards', 'West', -50, 7, { x: 900, y: 500, width: 462, height: null }],
    ['East sends no height and keeps the origin', 'East', 30.4, 90, { x: 1000, y: 500, width: 442, height: null }],
    ['North keeps the bottom edge in place', 'North', 0, -40, { x: 1000, y: 420, width: 412, height: 340 }],
    ['North shrinking stops at the minimum height', 'North', 0, 100, { x: 1000, y: 540, width: 412, height: 280 }],
    ['South grows without moving', 'South', 5, 20, { x: 1000, y: 500, width: 412, height: 320 }],
    ['NorthWest moves both', 'NorthWest', -10, -10, { x: 980, y: 480, width: 422, height: 310 }],
    ['SouthEast moves neither', 'SouthEast', 10, 10, { x: 1000, y: 500, width: 422, height: 310 }],
    ['halves round up', 'East', 0.5, 0, { x: 1000, y: 500, width: 413, height: null }],
    ['negative halves round up too', 'East', -0.5, 0, { x: 1000, y: 500, width: 412, height: null }],
  ])('%s', (_name, direction, dx, dy, expected) => {
    expect(computeGripFrame(direction, start, dx, dy)).toEqual(expected);
  });

  it.each([
    ['left', 'left'],
    ['none', 'none'],
    ['right', 'right'],
    ['LEFT', 'right'],
    [undefined, 'right'],
    [42, 'right'],
  ])('pointer side %j becomes %j', (value, expected) => {
    expect(normalizePointerSide(value)).toBe(expected);
  });
});

function pointer(type, { id = 1, x = 0, y = 0, button = 0 } = {}) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.assign(event, { pointerId: id, screenX: x, screenY: y, button });
  return event;
}

function setup({ position = { x: 1000, y: 500 }, invoke } = {}) {
  const element = document.createElement('div');
  document.body.append(element);
  element.setPointerCapture = vi.fn();
  const calls = [];
  const deps = {
    invoke: invoke ?? vi.fn(async (command, args) => calls.push(args)),
    outerPosition: vi.fn(async () => position),
    viewport: () => ({ width: 412, height: 300, scale: 2 }),
  };
  const press = (direction, options = {}) => {
    const event = pointer('pointerdown', { x: 100, y: 100, ...options });
    Object.defineProperty(event, 'currentTarget', { value: element });
    beginGripResize(event, direction, deps);
    return event;
  };
  const fire = (type, options) => element.dispatchEvent(pointer(type, options));
  return { element, deps, calls, press, fire };
}

describe('grip drag', () => {
  it('sends nothing for a press and release without movement', async () => {
    const { press, fire, deps } = setup();
    const event = press('East');
    expect(event.defaultPrevented).toBe(true);
    fire('pointerup', { x: 100, y: 100 });
    await settle();
    expect(deps.invoke).not.toHaveBeenCalled();
  });

  it('ignores other buttons and other pointers', async () => {
    const { press, fire, deps } = setup();
    press('East', { button: 2 });
    press('East', { id: 1 });
    fire('pointermove', { id: 7, x: 150, y: 100 });
    fire('pointerup', { id: 7, x: 150, y: 100 });
    await settle();
    expect(deps.invoke).not.toHaveBeenCalled();
  });

  it('keeps one request in flight and sends only the latest move next, ending with finished', async () => {
    const resolvers = [];
    const calls = [];
    const invoke = vi.fn((command, args) => {
      calls.push({ command, args });
      return new Promise((resolve) => resolvers.push(resolve));
    });
    const { press, fire } = setup({ invoke });
    press('East');
    fire('pointermove', { x: 110, y: 100 });
    await settle();
    expect(calls).toHaveLength(1);
    fire('pointermove', { x: 120, y: 100 });
    fire('pointermove', { x: 130, y: 100 });
    fire('pointerup', { x: 140, y: 100 });
    fire('pointermove', { x: 999, y: 100 });
    resolvers.shift()();
    await settle();
    resolvers.shift()();
    await settle();

    expect(calls.map((call) => call.command)).toEqual(['resize_optimizer_from_grip', 'resize_optimizer_from_grip']);
    expect(calls.map((call) => call.args)).toEqual([
      { x: 1000, y: 500, width: 422, height: null, finished: false },
      { x: 1000, y: 500, width: 452, height: null, finished: true },
    ]);
  });

  it('sends a last finished request with the last delta when the capture is lost', async () => {
    const { press, fire, calls } = setup();
    press('North');
    fire('pointermove', { x: 100, y: 80 });
    await settle();
    fire('lostpointercapture', {});
    await settle();
    expect(calls).toEqual([
      { x: 1000, y: 460, width: 412, height: 320, finished: false },
      { x: 1000, y: 460, width: 412, height: 320, finished: true },
    ]);
  });

  it('sends nothing for a whole drag when the outer position is unknown', async () => {
    const { press, fire, deps } = setup({ position: null });
    press('West');
    fire('pointermove', { x: 150, y: 100 });
    fire('pointerup', { x: 160, y: 100 });
    await settle();
    expect(deps.invoke).not.toHaveBeenCalled();
  });

  it('still ends the drag with finished when the request in flight is refused', async () => {
    const calls = [];
    let reject;
    const invoke = vi.fn((command, args) => {
      calls.push(args);
      return calls.length === 1 ? new Promise((_, fail) => (reject = fail)) : Promise.resolve();
    });
    const { press, fire } = setup({ invoke });
    press('East');
    fire('pointermove', { x: 110, y: 100 });
    await settle();
    fire('pointermove', { x: 120, y: 100 });
    fire('pointerup', { x: 130, y: 100 });
    reject('poisoned lock: another task failed inside');
    await settle();
    expect(calls.map((args) => [args.width, args.finished])).toEqual([[422, false], [442, true]]);
  });

  it('ends a burst on a refused request and carries on with the next move', async () => {
    let refuse = true;
    const calls = [];
    const invoke = vi.fn(async (command, args) => {
      calls.push(args);
      if (refuse) throw 'window not found';
    });
    const { press, fire } = setup({ invoke });
    press('South');
    fire('pointermove', { x: 100, y: 110 });
    await settle();
    refuse = false;
    fire('pointerup', { x: 100, y: 120 });
    await settle();
    expect(calls.map((args) => [args.height, args.finished])).toEqual([[310, false], [320, true]]);
  });
});
