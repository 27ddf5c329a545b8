import { describe, expect, it } from 'vitest';
import { PreviewPress } from './previewPress.js';

describe('PreviewPress', () => {
  it.each([
    [false, 6, null],
    [false, 6.5, 'started'],
    [true, 10, null],
    [true, 10.5, 'started'],
  ])('perched %s, moved %s px: %s', (perched, dx, phase) => {
    const press = new PreviewPress();
    press.down(100, 100, perched, 0);
    expect(press.move(100 + dx, 100, 16)?.phase ?? null).toBe(phase);
  });

  it('follows a drag with its horizontal speed and lands it; a plain press lands nothing', () => {
    const press = new PreviewPress();
    press.down(0, 0, false, 0);
    press.move(10, 0, 100);
    expect(press.move(40, 0, 200)).toMatchObject({ phase: 'moving', vx: 300 });
    expect(press.up()).toMatchObject({ phase: 'landed', railSliding: false });
    expect(press.move(80, 0, 300)).toBeNull();
    press.down(0, 0, false, 400);
    expect(press.up()).toBeNull();
  });
});
