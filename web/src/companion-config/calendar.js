// Calendar conditions that pack lines may carry: solar terms, weekdays and hour ranges, all in local time.

// [name, month, C, uses the January/February leap shift]
const TERM_TABLE = [
  ['xiaohan', 1, 5.4055, true], ['dahan', 1, 20.12, true], ['lichun', 2, 3.87, true], ['yushui', 2, 18.73, true],
  ['jingzhe', 3, 5.63, false], ['chunfen', 3, 20.646, false], ['qingming', 4, 4.81, false], ['guyu', 4, 20.1, false],
  ['lixia', 5, 5.52, false], ['xiaoman', 5, 21.04, false], ['mangzhong', 6, 5.678, false], ['xiazhi', 6, 21.37, false],
  ['xiaoshu', 7, 7.108, false], ['dashu', 7, 22.83, false], ['liqiu', 8, 7.5, false], ['chushu', 8, 23.13, false],
  ['bailu', 9, 7.646, false], ['qiufen', 9, 23.042, false], ['hanlu', 10, 8.318, false],
  ['shuangjiang', 10, 23.438, false], ['lidong', 11, 7.438, false], ['xiaoxue', 11, 22.36, false],
  ['daxue', 12, 7.18, false], ['dongzhi', 12, 21.94, false],
];

export const SOLAR_TERMS = Object.freeze(Object.fromEntries(
  TERM_TABLE.map(([name, month, c, leapShift]) => [name, Object.freeze({ month, c, leapShift })]),
));

/** Valid term names in the order results are reported. */
export const SOLAR_TERM_NAMES = Object.freeze([
  'lichun', 'yushui', 'jingzhe', 'chunfen', 'qingming', 'guyu', 'lixia', 'xiaoman', 'mangzhong', 'xiazhi',
  'xiaoshu', 'dashu', 'liqiu', 'chushu', 'bailu', 'qiufen', 'hanlu', 'shuangjiang', 'lidong', 'xiaoxue', 'daxue',
  'dongzhi', 'xiaohan', 'dahan',
]);

const DAY_MS = 86400000;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function solarTermDate(year, term) {
  const spec = SOLAR_TERMS[term];
  if (!spec) return null;
  const y = clamp(Math.trunc(year), 2000, 2099);
  const yy = y % 100;
  const leap = spec.leapShift ? Math.floor((yy - 1) / 4) : Math.floor(yy / 4);
  const day = clamp(Math.floor(yy * 0.2422 + spec.c) - leap, 1, 31);
  return new Date(y, spec.month - 1, day, 12, 0, 0, 0);
}

const localNoon = (date) => new Date(date.getFullYear(), date.getMonth(), date.getDate(), 12, 0, 0, 0);

/** Terms from the day before their date through two days after, in list order. */
export function activeSolarTerms(now) {
  const date = new Date(now);
  if (Number.isNaN(date.getTime())) return [];
  const noon = localNoon(date).getTime();
  const year = date.getFullYear();
  return SOLAR_TERM_NAMES.filter((term) => [year - 1, year, year + 1].some((y) => {
    if (y < 2000 || y > 2099) return false;
    const d = Math.round((noon - solarTermDate(y, term).getTime()) / DAY_MS);
    return d >= -1 && d <= 2;
  }));
}

export function hourInRange(hour, range) {
  if (!Array.isArray(range) || range.length !== 2) return false;
  const [a, b] = range;
  if (typeof hour !== 'number' || !Number.isFinite(hour) || hour < 0 || hour >= 24) return false;
  if (!Number.isFinite(a) || !Number.isFinite(b)) return false;
  if (a === b) return true;
  if (a < b) return hour >= a && hour < b;
  return hour >= a || hour < b;
}

export function matchesWhen(when, now) {
  if (!when) return true;
  const date = new Date(now);
  if (Array.isArray(when.solarTerms) && when.solarTerms.length > 0) {
    const active = activeSolarTerms(date);
    if (!when.solarTerms.some((t) => active.includes(t))) return false;
  }
  if (Array.isArray(when.weekdays) && when.weekdays.length > 0 && !when.weekdays.includes(date.getDay())) return false;
  if (when.hourRange && !hourInRange(date.getHours(), when.hourRange)) return false;
  return true;
}
