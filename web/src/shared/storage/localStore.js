// Page storage that never throws: reads fall back to null/undefined, failed writes are ignored.

function storage() {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    // Some browsers throw on the mere access when storage is disabled.
    return null;
  }
}

/** True when page storage can be reached at all. */
export function hasStorage() {
  return storage() !== null;
}

/** The stored text, or null when absent or unreachable. */
export function readText(key) {
  try {
    const store = storage();
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

/** The parsed JSON value, or undefined when absent, unparsable or unreachable. */
export function readJson(key) {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Stores a text; returns whether it stuck. */
export function writeText(key, value) {
  try {
    const store = storage();
    if (!store) return false;
    store.setItem(key, String(value));
    return true;
  } catch {
    return false;
  }
}

/** Stores a value as JSON (indent: spaces, 0 for compact); returns whether it stuck. */
export function writeJson(key, value, indent = 0) {
  let text;
  try {
    text = JSON.stringify(value, null, indent || undefined);
  } catch {
    return false;
  }
  return text === undefined ? false : writeText(key, text);
}

/** Removes a key; returns whether storage was reachable. */
export function removeKey(key) {
  try {
    const store = storage();
    if (!store) return false;
    store.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
