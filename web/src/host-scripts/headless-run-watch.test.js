// The run watch's proof, and what the bootstrap does with it: a page whose stream broke sends
// nothing with the token until the port answers its challenge with the run's HMAC.
import { createHash, createHmac } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failureText } from '../shared/app/failureText.js';
import { UiDictionary } from '../shared/i18n/UiDictionary.js';
import { eventsHubScript, fill, headlessBootstrap, hostScripts } from '../test-support/hostScripts.js';

const runLabel = 'kivo-run-proof-v1:';

function hmac(key, text) {
  return createHmac('sha256', Buffer.from(key, 'latin1')).update(Buffer.from(text, 'latin1')).digest('hex');
}

// The run watch alone, with the hub's helpers and the seal's hashes it takes.
function runWatch(runKey) {
  const values = { RUN_KEY: JSON.stringify(runKey), RUN_LABEL: JSON.stringify(runLabel) };
  const js = eventsHubScript() + fill(hostScripts()['headless-seal'], values) +
    fill(hostScripts()['headless-run-watch'], values);
  return new Function('trouble', 'told', 'dropStream', `${js}\nreturn { runProof: runProof, sha256: sha256 };`)({}, () => {}, () => {});
}

describe('the run proof', () => {
  it('hashes as SHA-256 does across every padding boundary', () => {
    const { sha256 } = runWatch('k');
    const bytes = Array.from({ length: 200 }, (_, i) => (i * 131 + 7) & 255);
    for (let n = 0; n <= bytes.length; n += 1) {
      const data = bytes.slice(0, n);
      expect(Buffer.from(sha256(data)).toString('hex'), `${n} bytes`).toBe(createHash('sha256').update(Buffer.from(data)).digest('hex'));
    }
  });

  // Keys shorter than, as long as and longer than the block (hashed first); messages whose inner
  // hash ends on each side of a block's padding.
  it.each([
    ['', 'c0ffee'],
    ['0123456789abcdef'.repeat(4), '00112233445566778899aabbccddeeff'],
    ['x'.repeat(63), 'a'.repeat(55 - runLabel.length)],
    ['x'.repeat(64), 'a'.repeat(56 - runLabel.length)],
    ['y'.repeat(65), 'b'.repeat(64)],
    ['z'.repeat(200), 'c'.repeat(120)],
  ])('answers as HMAC-SHA-256 under a key of %#', (key, challenge) => {
    expect(runWatch(key).runProof(challenge)).toBe(hmac(key, runLabel + challenge));
  });
});

// The whole bootstrap as the host serves it, in a browser without shared workers or a relay: the
// page holds a stream of its own.
function servedPage(runKey, answer, { navigator = {}, SharedWorker } = {}) {
  const calls = [];
  const streams = [];
  class FakeEventSource {
    constructor(url) { this.url = url; this.closed = false; streams.push(this); }
    close() { this.closed = true; }
  }
  const reply = (status, json) => ({ status, ok: status === 200, json: () => Promise.resolve(json) });
  const port = { cut: false };  // calls' connections end unanswered (the run stopped)
  const fetch = vi.fn((path, init = {}) => {
    // Only the proof goes plain; what the page sends with its token is sealed.
    const body = path === '/__kivo/prove' ? JSON.parse(init.body) : init.body;
    calls.push({ path, init, body });
    if (path === '/__kivo/prove') return answer.current(body.challenge);
    if (port.cut) return Promise.reject(new TypeError('Failed to fetch'));
    return Promise.resolve(reply(200, { ok: true, value: path === '/__kivo/invoke' ? 42 : null }));
  });
  const window = { crypto: globalThis.crypto, addEventListener() {}, dispatchEvent() {} };
  const script = headlessBootstrap({ token: 'run-token', runKey, runLabel });
  new Function('window', 'fetch', 'EventSource', 'SharedWorker', 'BroadcastChannel', 'navigator', script)(
    window, fetch, FakeEventSource, SharedWorker, undefined, navigator);
  return { internals: window.__KIVO_INTERNALS__, calls, streams, reply, port };
}

describe('a page whose stream broke', () => {
  const key = '5eed'.repeat(16);
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const answers = {
    right: (c) => ({ status: 200, json: { ok: true, value: hmac(key, runLabel + c) } }),
    echo: (c) => ({ status: 200, json: { ok: true, value: c } }),
    otherKey: (c) => ({ status: 200, json: { ok: true, value: hmac('other', runLabel + c) } }),
    otherLabel: (c) => ({ status: 200, json: { ok: true, value: hmac(key, c) } }),
    notFound: () => ({ status: 404, json: { ok: false } }),
  };
  function answering(page, kind) {
    return (challenge) => {
      if (kind === 'unreachable') return Promise.reject(new TypeError('Failed to fetch'));
      const { status, json } = answers[kind](challenge);
      return Promise.resolve(page.reply(status, json));
    };
  }

  it.each([
    ['echo', 'refused'], ['otherKey', 'refused'], ['otherLabel', 'refused'], ['notFound', 'refused'],
    ['unreachable', 'unreachable'],
  ])('stays over while the port answers %s, and sends again once the run proves itself', async (kind, ended) => {
    const answer = { current: null };
    const page = servedPage(key, answer);
    answer.current = answering(page, 'right');
    await vi.advanceTimersByTimeAsync(0);
    expect(page.streams).toHaveLength(1);
    expect(page.streams[0].url).toContain('token=run-token');
    page.streams[0].onopen();
    await vi.advanceTimersByTimeAsync(0);
    await expect(page.internals.invoke('ping')).resolves.toBe(42);

    answer.current = answering(page, kind);
    page.streams[0].onerror();
    await vi.advanceTimersByTimeAsync(0);
    expect(page.streams[0].closed).toBe(true);
    expect(page.internals.keepingTrouble()).toMatchObject({ ended });
    const before = page.calls.length;
    await expect(page.internals.invoke('ping')).rejects.toThrow(/over or does not answer as itself: nothing was sent/);
    await expect(page.internals.emit('kivo://x', 1)).rejects.toThrow(/over/);
    // The panel shows it in its own language.
    const refused = await page.internals.invoke('ping').catch((failure) => failure);
    expect(failureText(refused, UiDictionary['zh-CN'])).toBe(UiDictionary['zh-CN'].callNotSentHint);
    expect(failureText(refused, UiDictionary.en)).toBe(refused.message);
    expect(page.calls.slice(before)).toEqual([]);
    // Asked again after a pause, with a fresh challenge; still not the run.
    await vi.advanceTimersByTimeAsync(1000);
    const proves = page.calls.filter((c) => c.path === '/__kivo/prove');
    expect(proves.length).toBeGreaterThanOrEqual(3);
    expect(new Set(proves.map((c) => c.body.challenge)).size).toBe(proves.length);
    expect(page.streams).toHaveLength(1);

    answer.current = answering(page, 'right');
    await vi.advanceTimersByTimeAsync(2000);
    expect(page.internals.keepingTrouble()).toBeNull();
    await vi.advanceTimersByTimeAsync(10);
    expect(page.streams).toHaveLength(2);
    await expect(page.internals.invoke('ping')).resolves.toBe(42);
    // The question carries nothing of the run's: no token, no cookie, only the challenge.
    for (const prove of proves) {
      expect(prove.init.headers['X-Kivo-Token']).toBeUndefined();
      expect(prove.init.credentials).toBe('omit');
      expect(Object.keys(prove.body)).toEqual(['challenge']);
    }
  });

  // The run stopped before the page heard its stream end: the call's connection ended unanswered.
  it('says a call whose connection ended got no answer, never the browser\'s own error', async () => {
    const answer = { current: null };
    const page = servedPage(key, answer);
    answer.current = answering(page, 'right');
    await vi.advanceTimersByTimeAsync(0);
    page.streams[0].onopen();
    await vi.advanceTimersByTimeAsync(0);
    page.port.cut = true;
    const failure = await page.internals.invoke('stream_optimize_prompt', { request: {} }).catch((e) => e);
    expect(failure).toMatchObject({ runOver: 'no-answer', message: UiDictionary.en.callNoAnswerHint });
    expect(failureText(failure, UiDictionary['zh-CN'])).toBe(UiDictionary['zh-CN'].callNoAnswerHint);
  });
});

// Whoever held the port while the run did not answer could have left a service worker on the
// pages' origin, which sees every request of theirs.
describe('a page and the service workers of its origin', () => {
  const key = '5eed'.repeat(16);
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const right = (page) => (c) => Promise.resolve(page.reply(200, { ok: true, value: hmac(key, runLabel + c) }));
  function serviceWorkers(controlled) {
    const registrations = [{ unregister: vi.fn(() => Promise.resolve(true)) }, { unregister: vi.fn(() => Promise.resolve(true)) }];
    return { registrations, serviceWorker: { controller: controlled ? {} : null, getRegistrations: () => Promise.resolve(registrations) } };
  }
  class FakeSharedWorker {
    static made = [];
    constructor(url, name) {
      FakeSharedWorker.made.push({ url, name });
      this.port = { postMessage: vi.fn(), start() {} };
    }
  }

  it.each([['its own stream', undefined], ['a shared worker', FakeSharedWorker]])(
    'sends nothing more once another program\'s service worker holds it (%s), whatever answers later',
    async (_, SharedWorker) => {
      FakeSharedWorker.made = [];
      const answer = { current: null };
      const workers = serviceWorkers(true);
      const page = servedPage(key, answer, { navigator: { serviceWorker: workers.serviceWorker }, SharedWorker });
      answer.current = right(page);
      await vi.advanceTimersByTimeAsync(0);
      for (const one of workers.registrations) expect(one.unregister).toHaveBeenCalled();
      expect(page.internals.keepingTrouble()).toMatchObject({ ended: 'refused' });
      await expect(page.internals.invoke('ping')).rejects.toThrow(/nothing was sent/);
      const unlisten = page.internals.listen('kivo://x', () => {});
      await vi.advanceTimersByTimeAsync(60_000);
      expect(page.streams).toEqual([]);
      expect(FakeSharedWorker.made).toEqual([]);
      expect(page.calls).toEqual([]);
      expect(page.internals.keepingTrouble()).toMatchObject({ ended: 'refused' });
      if (typeof unlisten === 'function') unlisten();
    });

  it('drops a registration it finds and goes on, the shared worker named from the run\'s key', async () => {
    FakeSharedWorker.made = [];
    const answer = { current: null };
    const workers = serviceWorkers(false);
    const page = servedPage(key, answer, { navigator: { serviceWorker: workers.serviceWorker }, SharedWorker: FakeSharedWorker });
    answer.current = right(page);
    await vi.advanceTimersByTimeAsync(0);
    for (const one of workers.registrations) expect(one.unregister).toHaveBeenCalled();
    expect(page.internals.keepingTrouble()).toBeNull();
    expect(FakeSharedWorker.made).toEqual([{ url: '/__kivo/events-worker.js', name: `kivo-events-${hmac(key, 'kivo-events-worker').slice(0, 32)}` }]);
    const other = servedPage('other'.repeat(8), answer, { SharedWorker: FakeSharedWorker });
    await vi.advanceTimersByTimeAsync(0);
    expect(other.internals).toBeDefined();
    expect(FakeSharedWorker.made[1].name).not.toBe(FakeSharedWorker.made[0].name);
  });
});
