import { describe, expect, it } from 'vitest';
import { activeSolarTerms, hourInRange, matchesWhen, solarTermDate } from './calendar.js';

const day = (date) => [date.getFullYear(), date.getMonth() + 1, date.getDate(), date.getHours()];

describe('solar terms', () => {
  it.each([
    [2026, 'lichun', [2026, 2, 4, 12]],
    [2026, 'xiaohan', [2026, 1, 5, 12]],
    [2024, 'dongzhi', [2024, 12, 21, 12]],
    [2025, 'qingming', [2025, 4, 4, 12]],
    [1990, 'lichun', [2000, 2, 4, 12]], // years outside the table are clamped
  ])('%s %s falls on %j', (year, term, expected) => {
    expect(day(solarTermDate(year, term))).toEqual(expected);
  });

  it('is active from the day before its date through two days after', () => {
    const active = (d) => activeSolarTerms(new Date(2026, 1, d, 23, 30)).includes('lichun');
    expect([2, 3, 4, 5, 6, 7].map(active)).toEqual([false, true, true, true, true, false]);
  });

  it('looks across the year boundary', () => {
    expect(activeSolarTerms(new Date(2027, 0, 1, 9))).toEqual([]);
    expect(activeSolarTerms(new Date(2026, 11, 22, 9))).toEqual(['dongzhi']);
  });
});

describe('hourInRange', () => {
  it.each([
    [23, [22, 6], true], [5, [22, 6], true], [6, [22, 6], false], [21, [22, 6], false],
    [6, [6, 12], true], [12, [6, 12], false], [3, [4, 4], true],
    [24, [0, 24], false], [-1, [0, 24], false], [Number.NaN, [0, 24], false], [5, [Number.NaN, 6], false],
  ])('hour %s in %j is %s', (hour, range, expected) => {
    expect(hourInRange(hour, range)).toBe(expected);
  });
});

describe('matchesWhen', () => {
  const fridayEvening = new Date(2026, 5, 12, 18); // a Friday
  it('requires every condition present', () => {
    expect(matchesWhen(undefined, fridayEvening)).toBe(true);
    expect(matchesWhen({ weekdays: [5], hourRange: [17, 24] }, fridayEvening)).toBe(true);
    expect(matchesWhen({ weekdays: [5], hourRange: [9, 17] }, fridayEvening)).toBe(false);
    expect(matchesWhen({ weekdays: [1] }, fridayEvening)).toBe(false);
    expect(matchesWhen({ solarTerms: ['lichun'] }, fridayEvening)).toBe(false);
    expect(matchesWhen({ solarTerms: ['mangzhong'] }, new Date(2026, 5, 5, 8))).toBe(true);
  });
});
