import { describe, expect, it } from 'vitest';
import { armPaintReport } from './paintReport.js';

// A window whose frames run when the test says so.
function fakeWindow(width, height) {
  const callbacks = new Map();
  const listeners = new Set();
  let next = 1;
  const win = {
    innerWidth: width,
    innerHeight: height,
    requestAnimationFrame(callback) {
      callbacks.set(next, callback);
      return next++;
    },
    cancelAnimationFrame(id) {
      callbacks.delete(id);
    },
    addEventListener(type, listener) {
      if (type === 'resize') listeners.add(listener);
    },
    removeEventListener(type, listener) {
      if (type === 'resize') listeners.delete(listener);
    },
  };
  return {
    win,
    frame() {
      const due = [...callbacks.values()];
      callbacks.clear();
      due.forEach((callback) => callback());
    },
    resize(w, h) {
      win.innerWidth = w;
      win.innerHeight = h;
      listeners.forEach((listener) => listener());
    },
    waiting: () => callbacks.size,
    listening: () => listeners.size,
  };
}

describe('paint reports', () => {
  it('sends the viewport size one frame after a frame started at it', () => {
    const screen = fakeWindow(412, 300);
    const sent = [];
    armPaintReport((size) => sent.push(size), screen.win);
    screen.frame();
    expect(sent).toEqual([]);
    screen.frame();
    expect(sent).toEqual([{ width: 412, height: 300 }]);
    screen.frame();
    expect(sent).toHaveLength(1);
  });

  it('starts counting again on a resize, whether it comes between frames or inside one', () => {
    const screen = fakeWindow(412, 300);
    const sent = [];
    armPaintReport((size) => sent.push(size), screen.win);
    screen.frame();
    screen.resize(412, 467);
    screen.frame();
    expect(sent).toEqual([]);
    screen.frame();
    expect(sent).toEqual([{ width: 412, height: 467 }]);

    // A size that changed without a resize event (the event comes later) is not claimed painted.
    screen.resize(412, 480);
    screen.frame();
    screen.win.innerHeight = 500;
    screen.frame();
    expect(sent).toHaveLength(1);
    screen.frame();
    screen.frame();
    expect(sent).toEqual([{ width: 412, height: 467 }, { width: 412, height: 500 }]);
  });

  it('disarming cancels the waiting frame and stops listening', () => {
    const screen = fakeWindow(412, 300);
    const sent = [];
    const disarm = armPaintReport((size) => sent.push(size), screen.win);
    screen.frame();
    disarm();
    expect(screen.waiting()).toBe(0);
    expect(screen.listening()).toBe(0);
    screen.resize(412, 320);
    screen.frame();
    screen.frame();
    expect(sent).toEqual([]);
  });

  it('sends where the card lies when it has a size', () => {
    const screen = fakeWindow(412, 300);
    const sent = [];
    let box = { x: 9, y: 6, width: 0, height: 0 };
    armPaintReport((size) => sent.push(size), screen.win, () => ({ getBoundingClientRect: () => box }));
    screen.frame();
    screen.frame();
    box = { x: 9, y: 6, width: 394, height: 288.4 };
    screen.resize(412, 300.5);
    screen.frame();
    screen.frame();
    expect(sent).toEqual([
      { width: 412, height: 300 },
      { width: 412, height: 300.5, card: [9, 6, 394, 288.4] },
    ]);
  });
});
