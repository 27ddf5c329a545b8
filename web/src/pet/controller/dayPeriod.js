// The local hour's greeting period.
export function dayPeriod(hour) {
  if (hour >= 6 && hour <= 9) return 'morning';
  if (hour >= 14 && hour <= 16) return 'afternoon';
  if (hour >= 23 || hour <= 3) return 'lateNight';
  return null;
}

export const GREETINGS = Object.freeze({
  morning: { state: 'stretch_break', ms: 2250, bubble: 'bubbleMorning', bubbleMs: 3400 },
  afternoon: { state: 'sip_cocoa', ms: 2650, bubble: 'bubbleAfternoon', bubbleMs: 3400 },
  lateNight: { state: 'console_concern', ms: 2100, bubble: 'bubbleLateNight', bubbleMs: 3600 },
});

export const dayKey = (date) => `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
