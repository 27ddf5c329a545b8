import { describe, expect, it, vi } from 'vitest';
import { localHourReader } from './localHour.js';

describe('localHourReader', () => {
  it('reads the clock once per hour and again at the boundary or after a jump back', () => {
    const at = (h, m) => new Date(2026, 11, 13, h, m).getTime();
    const toDate = vi.fn((ms) => new Date(ms));
    const hour = localHourReader(toDate);
    const cases = [
      [at(21, 5), 21, 1],
      [at(21, 59), 21, 1],
      [at(22, 0), 22, 2], // the next hour starts: night for the engine
      [at(22, 30), 22, 2],
      [at(21, 40), 21, 3], // the wall clock went back
      [at(23, 10), 23, 4], // and forward past the hour
    ];
    for (const [now, expected, reads] of cases) {
      expect(hour(now)).toBe(expected);
      expect(toDate).toHaveBeenCalledTimes(reads);
    }
  });
});
