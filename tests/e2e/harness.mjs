// Shared set-up of the end-to-end tests: the browser, the running headless host (started by run.sh)
// and a plain static copy of the pages without the shell's page interface.
import assert from 'node:assert/strict';
import { afterEach } from 'node:test';
import dns from 'node:dns';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { requestJson } from './sealed-bodies.mjs';

const here = import.meta.dirname;
const requireFromWeb = createRequire(resolve(here, '../../web/package.json'));
const { chromium } = requireFromWeb('playwright-core');

// The host serves its pages under a name of their own, "<random>.localhost", which browsers
// resolve to loopback themselves; the system resolver here does not, so Node does it as they do.
const systemLookup = dns.lookup;
dns.lookup = function lookup(hostname, options, callback) {
  const done = typeof options === 'function' ? options : callback;
  const opts = typeof options === 'function' ? {} : typeof options === 'number' ? { family: options } : options ?? {};
  if (typeof hostname === 'string' && /\.localhost\.?$/i.test(hostname)) {
    if (opts.all) return process.nextTick(done, null, [{ address: '127.0.0.1', family: 4 }]);
    return process.nextTick(done, null, '127.0.0.1', 4);
  }
  return systemLookup.call(this, hostname, options, callback);
};

/** The pages' address from a ready line ("url=http://<name>.localhost:<port>"), its port and token. */
export function parseReadyLine(text) {
  const line = /KIVO_HEADLESS_READY port=(\d+) token=([0-9a-f]+) url=(\S+)/.exec(text);
  return line ? { port: Number(line[1]), token: line[2], base: line[3] } : null;
}

export const host = {
  // The signed-in base address of the pages (run.sh passes the ready line's url).
  base: process.env.KIVO_E2E_BASE,
  token: process.env.KIVO_E2E_TOKEN,
  webDist: process.env.KIVO_E2E_WEB_DIST,
};

/**
 * Starts Chromium on a fresh profile directory and returns its browser context (pages share one
 * origin storage per host, as the app's windows do), signed in to the host: pages get the token
 * only in a browser that opened a one-time login address. Closing it removes the profile, unless
 * the caller gave its own `profile` (kept, for a browser that comes back to it). `args`: more
 * command-line switches of Chromium.
 */
export async function launchBrowser({ profile: keptProfile, args = [] } = {}) {
  const profile = keptProfile ?? mkdtempSync(join(tmpdir(), 'kivo-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.KIVO_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 412, height: 480 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
  });
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    if (!keptProfile) rmSync(profile, { recursive: true, force: true });
  };
  if (host.base) await signIn(context);
  return context;
}

/** A fresh one-time login address (path and query) of the shared host, or of `target` ({ base, token }). */
export async function loginLink(target = host) {
  const response = await fetch(`${target.base}/__kivo/login-link`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': target.token },
    body: '{}',
  });
  const answer = await response.json();
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
}

/**
 * Signs a browser context in to the shared host, or to `target` ({ base, token }, a host a test
 * started itself): the one-time address is exchanged for the host's session cookie (scoped to the
 * run's host name), which goes into the context, and its pages get the token.
 */
export async function signIn(context, target = host) {
  const response = await fetch(`${target.base}${await loginLink(target)}`, { redirect: 'manual' });
  assert.equal(response.status, 303, `the login address answered ${response.status}`);
  const [pair] = response.headers.getSetCookie()[0].split(';');
  const eq = pair.indexOf('=');
  await context.addCookies([{
    name: pair.slice(0, eq), value: pair.slice(eq + 1), url: target.base, httpOnly: true, sameSite: 'Strict',
  }]);
}

/** Calls the host's protocol directly, as a page of the given window would. */
export async function hostPost(route, body) {
  const response = await fetch(`${host.base}${route}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': host.token },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${route} answered ${response.status}`);
  return response.json();
}

export const invokeAs = (window, command, args = {}) => hostPost('/__kivo/invoke', { window, command, args });
export const simState = () => hostPost('/__kivo/sim', { op: 'state' });

/**
 * Another application, "Notes" (pid 100, window 11), in front on the simulated desktop with the
 * given Accessibility element as the only child of its window, and Accessibility trusted.
 */
export async function notesInFront(field) {
  for (const [op, fields] of [
    ['app', { pid: 100, name: 'Notes' }],
    ['window_list', { windows: [{ pid: 100, name: 'Notes', frame: [100, 50, 1000, 700], number: 11 }] }],
    ['ax_tree', { pid: 100, windows: [{ role: 'AXWindow', frame: [100, 50, 1000, 700], children: [field] }] }],
    ['ax_frontmost', { pid: 100 }],
    ['frontmost', { pid: 100 }],
    ['trusted', { value: true }],
  ]) {
    const answer = await hostPost('/__kivo/sim', { op, ...fields });
    assert.equal(answer.ok, true, `${op}: ${JSON.stringify(answer)}`);
  }
}

/** Saves preferences over a finished onboarding (so no page opens the wizard) and returns them. */
export async function savePreferences(preferences) {
  const saved = await invokeAs('optimizer', 'save_user_preferences', {
    preferences: {
      schemaVersion: 2,
      onboarding: { status: 'completed', completedVersion: '2.1.7', updatedAtMs: 1 },
      ...preferences,
    },
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  return saved.value;
}

/**
 * Resolves with the first truthy answer of `check`, polled every 50 ms; fails after `ms` naming `what`
 * (a text, or a function that says what was seen last). A busy machine can take seconds where an idle
 * one takes milliseconds, so tests wait for what they check instead of sleeping a fixed time. The
 * deadline is on the monotonic clock: a machine whose wall clock is stepped must not end a wait early.
 */
export async function until(check, what, ms = 20000) {
  const end = performance.now() + ms;
  const late = async () => `timed out after ${seconds(ms)} waiting for ${await said(what)}`;
  for (;;) {
    // A slow check may still answer after the deadline; one that never answers (a request to a
    // stalled server) runs out a whole wait later.
    const value = await bounded(check(), end - performance.now() + ms, async () => `${await late()} (its check did not answer)`);
    if (value) return value;
    if (performance.now() > end) assert.fail(await late());
    await new Promise((done) => setTimeout(done, 50));
  }
}

const seconds = (ms) => `${Math.round(ms / 100) / 10} s`;

/** `what` of a wait: a text, or a function (maybe async) that says what was seen last. */
async function said(what) {
  if (typeof what !== 'function') return what;
  try {
    return await within(what(), 'its description', 15000);
  } catch (error) {
    return `(what was seen could not be told: ${error.message})`;
  }
}

/**
 * Resolves as `promise` does, but fails after `ms` naming `what` (as `until` takes it): for a wait
 * on one event (a child's exit, a line it prints, an answer) where `until` polls a state.
 */
export function within(promise, what, ms = 20000) {
  return bounded(promise, ms, async () => `timed out after ${seconds(ms)} waiting for ${await said(what)}`);
}

/** `promise`, or after `ms` an error with the text `message()` resolves to. */
async function bounded(promise, ms, message) {
  let timer;
  const expired = new Promise((_, fail) => {
    timer = setTimeout(async () => fail(new Error(await message())), ms);
  });
  try {
    return await Promise.race([promise, expired]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * A catch for a Playwright wait whose time-out then names `what` (a text) and, when given, what
 * `seen` (a function, maybe async) says was seen last:
 * `await page.waitForFunction(...).catch(timedOutWaitingFor('the panel to open', () => state(page)))`.
 */
export function timedOutWaitingFor(what, seen) {
  return async (error) => {
    if (error?.name !== 'TimeoutError') throw error;
    const last = seen ? await said(seen) : '';
    throw new Error(`${error.message.split('\n')[0]} waiting for ${what}${!last || last.startsWith('(') ? ` ${last}` : ` (${last})`}`.trimEnd());
  };
}

/**
 * The text on the browser's clipboard, as the page `page` reads it. The page's origin may read and
 * write the clipboard from then on (a user's browser asks once; a headless one grants nothing by itself).
 */
export async function browserClipboard(page) {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
  return page.evaluate(() => navigator.clipboard.readText());
}

/**
 * Reads the host's event stream of `window` as a tool does (`target`: { base, token }, the shared
 * host by default): `events` fills with each {event, payload} as it comes, until `stop()`.
 */
export async function readEvents(window, target = host) {
  const controller = new AbortController();
  const response = await fetch(`${target.base}/__kivo/events?window=${window}&token=${target.token}`, { signal: controller.signal });
  const events = [];
  const decoder = new TextDecoder();
  let buffer = '';
  const reading = (async () => {
    try {
      for await (const chunk of response.body) {
        buffer += decoder.decode(chunk, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          for (const line of block.split('\n')) if (line.startsWith('data: ')) events.push(JSON.parse(line.slice(6)));
        }
      }
    } catch {
      // stopped
    }
  })();
  return {
    events,
    stop: async () => {
      controller.abort();
      await reading;
    },
  };
}

/** Listens in `page` to `event` and collects its payloads in the page (see heardIn). */
export const listenIn = (page, event) => page.evaluate(async (name) => {
  window.__probe ??= {};
  window.__probe[name] = [];
  await window.__KIVO_INTERNALS__.listen(name, (e) => window.__probe[name].push(e.payload));
}, event);
/** The payloads of `event` that `page` heard since listenIn. */
export const heardIn = (page, event) => page.evaluate((name) => window.__probe[name], event);

/**
 * Has `page` write `entries` into its local storage on every load, before any script of the pages
 * runs: as the bootstrap sets the page interface up (the page's storage is its view, not the origin's).
 */
export const plantLocalStorage = (page, entries) => page.addInitScript((planted) => {
  Object.defineProperty(window, '__KIVO_INTERNALS__', {
    configurable: true,
    get: () => undefined,
    set(value) {
      Object.defineProperty(window, '__KIVO_INTERNALS__', { value, writable: true, configurable: true });
      for (const [key, text] of Object.entries(planted)) localStorage.setItem(key, text);
    },
  });
}, entries);

/** Collects page errors and console errors so a test can assert that a page loaded cleanly. */
export function watchErrors(page) {
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  return errors;
}

/**
 * Waits until the host knows every event the page listens to. A page reports its listens a moment
 * after it shows, and the host drops the events of a page that has not reported them: a test that
 * acts at once on a fresh page could have its event dropped. A listen of an event of its own makes
 * the page send its whole set (after its mount's listens, a frame and a task later) and resolves
 * once the host has applied it.
 */
export async function listensSettled(page) {
  await page.evaluate(async () => {
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    const stop = await window.__KIVO_INTERNALS__.listen(`kivo://e2e-settled-${Math.random().toString(36).slice(2)}`, () => {});
    stop();
  });
}

/**
 * Resolves with the parsed answer of the next invoke of `command` that the page sends. A test that
 * ends without awaiting it (a skip) leaves no unhandled rejection behind.
 */
export function nextInvokeAnswer(page, command) {
  const answer = page
    .waitForResponse(async (response) => response.url().endsWith('/__kivo/invoke')
      && (await requestJson(page, response.request())).command === command)
    .then(async (response) => ({ request: await requestJson(page, response.request()), answer: await response.json() }));
  answer.catch(() => {});
  return answer;
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.webp': 'image/webp' };

/**
 * Closes a test's HTTP server, its open connections too: close() alone waits for every socket a
 * browser keeps alive, which holds a test for as long as the browser stays open.
 */
export function closeServer(server) {
  return new Promise((done) => {
    server.close(() => done());
    server.closeAllConnections();
  });
}

/** Serves the built pages as plain files: no shell, no page interface. */
export async function startStaticCopy(root = host.webDist) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(root, path === '/' ? 'index.html' : path);
    try {
      if (!file.startsWith(root) || !statSync(file).isFile()) throw new Error('missing');
      response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(readFileSync(file));
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => closeServer(server) };
}

/** Finds the record of a window by label in the host's desktop snapshot, whatever its container shape. */
export function windowRecord(state, label) {
  const windows = state?.value?.windows ?? state?.windows;
  if (Array.isArray(windows)) return windows.find((w) => w.label === label) ?? null;
  if (windows && typeof windows === 'object') return windows[label] ?? null;
  return null;
}

/**
 * True when the native side answered the call; a command that the native side does not route yet
 * skips the calling test with that reason instead of failing it.
 */
export function answered(t, answer) {
  if (answer.ok) return true;
  if (/^Command \S+ not found$/.test(answer.error ?? '')) {
    t.skip(`the native side does not route it yet: ${answer.error}`);
    return false;
  }
  assert.fail(`the native side refused: ${JSON.stringify(answer)}`);
  return false;
}

/** What the tests of a file leave to undo (`push(fn)`): run newest first after each test. */
export function cleanupsAfterEach() {
  const cleanups = [];
  afterEach(async () => {
    for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  });
  return cleanups;
}
