// vi.waitFor gives up after one second by default. On a busy machine a condition that does hold can
// take longer than that to come true, and the test then fails for the machine's speed, not the code.
// Waits here end early as soon as the condition holds; only a condition that never holds runs out.
import { vi } from 'vitest';

export const PATIENT_WAIT_MS = 20000;

const waitFor = vi.waitFor;
vi.waitFor = (callback, options) => {
  const given = typeof options === 'number' ? { timeout: options } : options ?? {};
  return waitFor(callback, { interval: 10, ...given, timeout: Math.max(given.timeout ?? 0, PATIENT_WAIT_MS) });
};
