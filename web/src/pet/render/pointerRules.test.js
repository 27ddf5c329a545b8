import { describe, expect, it } from 'vitest';
import { clickAction, hitsBody, isClickSuppressed, touchZone } from './pointerRules.js';

describe('pointer rules', () => {
  it.each([
    [100, 100, 'free_desktop', null, true],
    [10, 100, 'free_desktop', null, false],
    [10, 100, 'free_desktop', 'left', true],
    [170, 120, 'free_desktop', 'right', true],
    [100, 210, 'free_desktop', null, false],
    [100, 30, 'wall_perched', null, false],
    [100, 150, 'wall_perched', null, true],
    [20, 100, 'wall_perched', null, true],
    [Number.NaN, 100, 'free_desktop', null, false],
  ])('(%s, %s) %s side %s hits the body: %s', (x, y, mode, side, hit) => {
    expect(hitsBody(x, y, mode, side)).toBe(hit);
  });

  it.each([
    [40, 150, 'free_desktop', 'tail'], [100, 60, 'free_desktop', 'head'], [100, 150, 'free_desktop', 'cheek'],
    [40, 150, 'wall_perched', 'tail'], [100, 120, 'wall_perched', 'head'], [100, 160, 'wall_perched', 'cheek'],
  ])('zone at (%s, %s) %s is %s', (x, y, mode, zone) => {
    expect(touchZone(x, y, mode)).toBe(zone);
  });

  it('suppresses clicks while dragging, 520 ms after a drag and when the pointer travelled', () => {
    expect(isClickSuppressed({ dragging: true, now: 0 })).toBe(true);
    expect(isClickSuppressed({ dragging: false, lastDragEndAt: 1000, now: 1400 })).toBe(true);
    expect(isClickSuppressed({ dragging: false, lastDragEndAt: 1000, now: 1600 })).toBe(false);
    expect(isClickSuppressed({ dragging: false, now: 0, downAt: { x: 0, y: 0 }, upAt: { x: 5, y: 5 } })).toBe(true);
  });

  it('resolves the click action', () => {
    const base = { suppressed: false, x: 100, y: 60, mode: 'free_desktop', now: 1000, lastAcceptedAt: -Infinity };
    expect(clickAction(base)).toMatchObject({ action: 'toggle' });
    expect(clickAction({ ...base, optionHeld: true })).toMatchObject({ action: 'pat_head', zone: 'head' });
    expect(clickAction({ ...base, rightButton: true, y: 150, x: 40 })).toMatchObject({ action: 'touch_tail' });
    expect(clickAction({ ...base, suppressed: true })).toMatchObject({ action: 'none', reason: 'drag_active' });
    expect(clickAction({ ...base, x: 2 })).toMatchObject({ action: 'none', reason: 'transparent' });
    expect(clickAction({ ...base, lastAcceptedAt: 900 })).toMatchObject({ action: 'none', reason: 'debounced' });
  });
});
