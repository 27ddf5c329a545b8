// The events hub (in the shared worker, or in a page without one): one stream for a browser's
// pages, each event to the pages the host names, a broken stream never reopened on its own, and
// the token sent only where the run has just proved itself, whatever a page says.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventsHubScript, eventsWorker, fill, hostScripts } from '../test-support/hostScripts.js';
import { openSealed, runProofOf } from '../test-support/sealedBodies.js';

const KEY = 'ab12'.repeat(16);
const LABEL = 'kivo-run:';

// The port: `prove` says who answers a challenge ("run", "other" program, or "nobody"); posts
// are the token-bearing requests, opened under the run's keys.
function world() {
  const streams = [];
  const posts = [];
  const proves = [];
  class FakeEventSource {
    constructor(url) { this.url = url; this.closed = false; streams.push(this); }
    close() { this.closed = true; }
    send(message) { this.onmessage({ data: typeof message === 'string' ? message : JSON.stringify(message) }); }
  }
  const w = { streams, posts, proves, prove: 'run', EventSource: FakeEventSource };
  w.fetch = vi.fn((path, init) => {
    if (path === '/__kivo/prove') {
      const { challenge } = JSON.parse(init.body);
      proves.push(challenge);
      if (w.prove === 'nobody') return Promise.reject(new TypeError('Failed to fetch'));
      const value = w.prove === 'run' ? runProofOf(KEY, LABEL, challenge) : '0'.repeat(64);
      return Promise.resolve({ status: 200, json: () => Promise.resolve({ ok: true, value }) });
    }
    posts.push({ path, headers: init.headers, body: JSON.parse(openSealed(KEY, path, init.body)) });
    return Promise.resolve({});
  });
  return w;
}

// The seal and the hub as the worker holds them (no run key until a page gives it).
const hubScripts = (bounds) => fill(hostScripts()['headless-seal'], { RUN_KEY: 'null', RUN_LABEL: JSON.stringify(LABEL) }) +
  eventsHubScript(bounds);

function startHub(w) {
  const told = [];
  const make = new Function('EventSource', 'fetch', `${hubScripts({ MISSES: 2, PING_MS: 1000 })}\nreturn eventsHub;`)(w.EventSource, w.fetch);
  const receive = make((document, message) => told.push([document, message]));
  const kinds = (document) => told.filter(([d, m]) => d === document && m.type !== 'ping').map(([, m]) => m.type);
  return { told, receive, kinds };
}

const join = (document, token = 'tok') => ({ type: 'join', document, token, key: KEY });
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the events hub', () => {
  it('proves the run, opens one stream for its pages and hands each event to the pages named', async () => {
    const w = world();
    const hub = startHub(w);
    hub.receive(join('a', 't&k'));
    hub.receive(join('b', 't&k'));
    expect(w.streams).toHaveLength(0);
    await settle();
    expect(w.proves).toHaveLength(1);
    expect(w.streams).toHaveLength(1);
    expect(w.streams[0].url).toMatch(/^\/__kivo\/events\?hub=[0-9a-f]{32}&token=t%26k$/);
    expect(hub.told).toEqual([]);
    w.streams[0].onopen();
    const hubName = w.streams[0].url.match(/hub=(\w+)/)[1];
    expect(hub.told).toEqual([['a', { type: 'attached', hub: hubName }], ['b', { type: 'attached', hub: hubName }]]);

    hub.told.length = 0;
    w.streams[0].send({ event: 'kivo://e', payload: { n: 1 }, to: ['b', 'gone'] });
    w.streams[0].send('not json');
    w.streams[0].send({ event: 'kivo://e', payload: 2 });
    hub.receive({ type: 'leave', document: 'b', token: 't&k' });
    w.streams[0].send({ event: 'kivo://e', payload: 3, to: ['a', 'b'] });
    expect(hub.told).toEqual([['b', { type: 'event', event: 'kivo://e', payload: { n: 1 } }],
      ['a', { type: 'event', event: 'kivo://e', payload: 3 }]]);
  });

  it('drops pages that miss their pings, and tells the host, sealed, only over an open stream', async () => {
    const w = world();
    w.prove = 'nobody';
    const hub = startHub(w);
    hub.receive(join('quiet'));
    hub.receive(join('awake'));
    hub.receive({ type: 'alive', document: 'quiet', seq: 4, token: 'tok' });
    await settle();
    for (let i = 0; i < 3; i += 1) {
      vi.advanceTimersByTime(1000);
      hub.receive({ type: 'alive', document: 'awake', seq: 1, token: 'tok' });
    }
    // The stream never opened: the port may be anyone's by now.
    expect(w.streams).toEqual([]);
    expect(w.posts).toEqual([]);
    expect(hub.told.filter(([d]) => d === 'quiet').map(([, m]) => m.type)).toEqual(['down', 'ping', 'ping']);

    w.prove = 'run';
    hub.receive(join('late'));
    await vi.advanceTimersByTimeAsync(1000);
    w.streams[0].onopen();
    for (let i = 0; i < 3; i += 1) {
      vi.advanceTimersByTime(1000);
      hub.receive({ type: 'alive', document: 'awake', seq: 2, token: 'tok' });
    }
    expect(w.posts).toEqual([{ path: '/__kivo/listen', headers: { 'Content-Type': 'application/x-kivo-sealed', 'X-Kivo-Token': 'tok' },
      body: { hub: expect.any(String), gone: [{ document: 'late', seq: 0 }] } }]);
    w.streams[0].send({ event: 'kivo://e', payload: 0, to: ['quiet', 'late', 'awake'] });
    expect(hub.told.filter(([, m]) => m.type === 'event').map(([d]) => d)).toEqual(['awake']);
  });

  it('opens a broken stream again only after the run proved itself to the hub, pausing longer while it never opens', async () => {
    const w = world();
    const hub = startHub(w);
    // Time passes with the pages answering their pings.
    const pass = async (ms) => {
      for (let left = ms; left > 0; left -= Math.min(left, 500)) {
        await vi.advanceTimersByTimeAsync(Math.min(left, 500));
        for (const document of ['a', 'b']) if (hub.told.some(([d]) => d === document)) hub.receive({ type: 'alive', document, seq: 1, token: 'tok' });
      }
    };
    hub.receive(join('a'));
    await settle();
    w.streams[0].onopen();
    w.streams[0].onerror();
    expect(w.streams[0].closed).toBe(true);
    expect(hub.kinds('a')).toEqual(['attached', 'lost']);
    // Nothing opens it by itself, however long the pages wait.
    await pass(5000);
    expect(w.proves).toHaveLength(1);

    // Another program holds the port: a page of the run that joins, fresh or not, or says the run
    // proved itself to it, has the hub ask, and the token goes nowhere.
    w.prove = 'other';
    hub.receive(join('b'));
    await settle();
    hub.receive({ type: 'resume', document: 'a', token: 'tok' });
    await pass(999);
    expect(w.proves).toHaveLength(2);
    await pass(1);
    expect(w.proves).toHaveLength(3);
    expect(w.streams).toHaveLength(1);
    expect(hub.kinds('b')).toEqual(['down', 'down']);

    w.prove = 'run';
    hub.receive({ type: 'resume', document: 'b', token: 'tok' });
    await pass(1999);
    expect(w.streams).toHaveLength(1);
    await pass(1);
    expect(w.streams).toHaveLength(2);
    w.streams[1].onopen();
    expect(hub.kinds('b')).toEqual(['down', 'down', 'attached']);

    // A page that found another program in the run's place has the stream dropped.
    hub.receive({ type: 'drop', document: 'a', token: 'tok' });
    expect(w.streams[1].closed).toBe(true);
    expect(hub.kinds('a').slice(-1)).toEqual(['lost']);
  });

  // A page of whoever held the port meanwhile shares the origin, and so the worker: whatever it
  // says, it gets nothing and moves nothing.
  it('hears nothing from a page without the run\'s token', async () => {
    const w = world();
    const hub = startHub(w);
    hub.receive({ type: 'alive', document: 'early', seq: 1, token: 'tok' });
    hub.receive(join('a'));
    await settle();
    w.streams[0].onopen();
    w.streams[0].onerror();
    const strangers = [
      join('stranger', 'guess'),
      { type: 'join', document: 'stranger', key: KEY },
      { type: 'alive', document: 'stranger', seq: 9, token: 'guess' },
      { type: 'alive', document: 'a', seq: 9 },
      { type: 'resume', document: 'stranger', token: 'guess' },
      { type: 'resume', document: 'a', token: 'guess' },
      { type: 'leave', document: 'a', token: 'guess' },
      null,
      { type: 'join', token: 'tok', key: KEY },
    ];
    for (let i = 0; i < 30; i += 1) {
      for (const message of strangers) hub.receive(message);
      await vi.advanceTimersByTimeAsync(1000);
      hub.receive({ type: 'alive', document: 'a', seq: 1, token: 'tok' });
    }
    expect(w.proves).toHaveLength(1);
    expect(w.streams).toHaveLength(1);
    expect(hub.told.filter(([d]) => d !== 'a')).toEqual([]);
    expect(w.posts).toEqual([]);
    // The page of the run is still there, and still taken back once the run proves itself.
    hub.receive({ type: 'resume', document: 'a', token: 'tok' });
    await settle();
    w.streams[1].onopen();
    expect(hub.kinds('a')).toEqual(['attached', 'lost', 'attached']);
  });
});

describe('the shared worker', () => {
  function startWorker(w) {
    const self = {};
    new Function('self', 'EventSource', 'fetch', eventsWorker({ MISSES: 2, PING_MS: 1000 }, LABEL))(self, w.EventSource, w.fetch);
    const port = () => {
      const p = { got: [], postMessage(m) { p.got.push(m); } };
      self.onconnect({ ports: [p] });
      return p;
    };
    return port;
  }

  it('lets only a page\'s own port take it out or speak for its stream, and no port without the token', async () => {
    const w = world();
    const port = startWorker(w);
    const mine = port();
    const other = port();
    const stranger = port();
    mine.onmessage({ data: join('a') });
    await settle();
    w.streams[0].onopen();
    // A port without the token gets nothing, even naming a page of the run.
    stranger.onmessage({ data: { type: 'alive', document: 'a', seq: 5, token: 'guess' } });
    stranger.onmessage({ data: join('a', 'guess') });
    stranger.onmessage({ data: join('b', 'guess') });
    other.onmessage({ data: { type: 'leave', document: 'a', token: 'tok' } });
    other.onmessage({ data: { type: 'drop', document: 'a', token: 'tok' } });
    other.onmessage({ data: null });
    w.streams[0].send({ event: 'kivo://e', payload: 1, to: ['a'] });
    expect(w.streams[0].closed).toBe(false);
    expect(mine.got.map((m) => m.type)).toEqual(['attached', 'event']);
    expect(other.got).toEqual([]);
    expect(stranger.got).toEqual([]);

    // The page came back answering from another port: it is reached there.
    other.onmessage({ data: { type: 'alive', document: 'a', seq: 1, token: 'tok' } });
    w.streams[0].send({ event: 'kivo://e', payload: 2, to: ['a'] });
    expect(other.got.map((m) => m.payload)).toEqual([2]);
    mine.onmessage({ data: { type: 'leave', document: 'a', token: 'tok' } });
    w.streams[0].send({ event: 'kivo://e', payload: 3, to: ['a'] });
    expect(other.got.map((m) => m.payload)).toEqual([2, 3]);
  });
});
