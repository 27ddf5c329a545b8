/** Freezes a catalogue value and everything inside it, so shared built-ins cannot be edited by callers. */
export function deepFreeze(value) {
  if (value && typeof value === 'object') {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}
