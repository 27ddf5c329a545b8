// Waits for a condition the program reaches in its own time. A busy machine can take seconds where an
// idle one takes milliseconds, so tests ask "has it happened yet" instead of sleeping a fixed time.
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Calls `probe` until it returns a truthy value, and returns that value. After `timeoutMs` it throws
 * with `describe(lastValue)`, so the failure says what was seen last.
 */
export async function eventually(probe, { timeoutMs = 20000, intervalMs = 50, describe = (v) => JSON.stringify(v) } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`condition not reached in ${timeoutMs} ms; last seen: ${describe(last)}`);
    await pause(intervalMs);
  }
}
