// The events hub (in the shared worker, or in a page without one): one stream for a browser's
// pages, each event to the pages the host names, and a broken stream never reopened on its own.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventsHubScript, eventsWorker } from '../test-support/hostScripts.js';

function world() {
  const streams = [];
  const posts = [];
  class FakeEventSource {
    constructor(url) { this.url = url; this.closed = false; streams.push(this); }
    close() { this.closed = true; }
    send(message) { this.onmessage({ data: typeof message === 'string' ? message : JSON.stringify(message) }); }
  }
  const fetch = vi.fn((path, init) => {
    posts.push({ path, headers: init.headers, body: JSON.parse(init.body) });
    return Promise.resolve({});
  });
  return { streams, posts, EventSource: FakeEventSource, fetch };
}

function startHub(w) {
  const told = [];
  const make = new Function('EventSource', 'fetch', `${eventsHubScript({ MISSES: 2, PING_MS: 1000 })}\nreturn eventsHub;`)(w.EventSource, w.fetch);
  const receive = make((document, message) => told.push([document, message]));
  const kinds = (document) => told.filter(([d, m]) => d === document && m.type !== 'ping').map(([, m]) => m.type);
  return { told, receive, kinds };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the events hub', () => {
  it('opens one stream for its pages and hands each event to the pages named', () => {
    const w = world();
    const hub = startHub(w);
    hub.receive({ type: 'join', document: 'a', token: 't&k', fresh: true });
    hub.receive({ type: 'join', document: 'b', token: 'ignored', fresh: true });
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
    hub.receive({ type: 'leave', document: 'b' });
    w.streams[0].send({ event: 'kivo://e', payload: 3, to: ['a', 'b'] });
    expect(hub.told).toEqual([['b', { type: 'event', event: 'kivo://e', payload: { n: 1 } }],
      ['a', { type: 'event', event: 'kivo://e', payload: 3 }]]);
  });

  it('drops pages that miss their pings, and tells the host only over an open stream', () => {
    const w = world();
    const hub = startHub(w);
    hub.receive({ type: 'join', document: 'quiet', token: 'tok', fresh: true });
    hub.receive({ type: 'join', document: 'awake', token: 'tok', fresh: true });
    hub.receive({ type: 'alive', document: 'quiet', seq: 4 });
    for (let i = 0; i < 3; i += 1) {
      vi.advanceTimersByTime(1000);
      hub.receive({ type: 'alive', document: 'awake', seq: 1 });
    }
    // The stream never opened: the port may be anyone's by now.
    expect(w.posts).toEqual([]);
    expect(hub.told.filter(([d]) => d === 'quiet').map(([, m]) => m.type)).toEqual(['ping', 'ping']);

    hub.receive({ type: 'join', document: 'late', token: 'tok', fresh: true });
    w.streams[0].onopen();
    for (let i = 0; i < 3; i += 1) {
      vi.advanceTimersByTime(1000);
      hub.receive({ type: 'alive', document: 'awake', seq: 2 });
    }
    expect(w.posts).toEqual([{ path: '/__kivo/listen', headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': 'tok' },
      body: { hub: expect.any(String), gone: [{ document: 'late', seq: 0 }] } }]);
    w.streams[0].send({ event: 'kivo://e', payload: 0, to: ['quiet', 'late', 'awake'] });
    expect(hub.told.filter(([, m]) => m.type === 'event').map(([d]) => d)).toEqual(['awake']);
  });

  it('waits for a proven run before opening a broken stream again, pausing longer while it never opens', () => {
    const w = world();
    const hub = startHub(w);
    hub.receive({ type: 'join', document: 'a', token: 'tok', fresh: true });
    w.streams[0].onopen();
    w.streams[0].onerror();
    expect(w.streams[0].closed).toBe(true);
    expect(hub.kinds('a')).toEqual(['attached', 'lost']);
    // Nothing opens it by itself, however long the pages wait.
    for (let i = 0; i < 5; i += 1) {
      vi.advanceTimersByTime(1000);
      hub.receive({ type: 'alive', document: 'a', seq: 1 });
    }
    hub.receive({ type: 'join', document: 'b', token: 'tok', fresh: false });
    expect(w.streams).toHaveLength(1);

    hub.receive({ type: 'resume', document: 'stranger' });
    hub.receive({ type: 'resume', document: 'a' });
    vi.advanceTimersByTime(0);
    expect(w.streams).toHaveLength(2);
    w.streams[1].onerror();
    expect(hub.kinds('b')).toEqual(['down']);
    hub.receive({ type: 'resume', document: 'b' });
    vi.advanceTimersByTime(999);
    expect(w.streams).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(w.streams).toHaveLength(3);

    // A page that found another program in the run's place has the stream dropped.
    w.streams[2].onopen();
    hub.receive({ type: 'drop', document: 'stranger' });
    expect(w.streams[2].closed).toBe(false);
    hub.receive({ type: 'drop', document: 'a' });
    expect(w.streams[2].closed).toBe(true);
    expect(hub.kinds('a').slice(-1)).toEqual(['lost']);
  });
});

describe('the shared worker', () => {
  it('lets only a page\'s own port take it out or speak for its stream', () => {
    const w = world();
    const self = {};
    new Function('self', 'EventSource', 'fetch', eventsWorker({ MISSES: 2, PING_MS: 1000 }))(self, w.EventSource, w.fetch);
    const port = () => ({ got: [], postMessage(m) { this.got.push(m); } });
    const mine = port();
    const other = port();
    self.onconnect({ ports: [mine] });
    self.onconnect({ ports: [other] });
    mine.onmessage({ data: { type: 'join', document: 'a', token: 'tok', fresh: true } });
    w.streams[0].onopen();
    other.onmessage({ data: { type: 'leave', document: 'a' } });
    other.onmessage({ data: { type: 'drop', document: 'a' } });
    other.onmessage({ data: null });
    w.streams[0].send({ event: 'kivo://e', payload: 1, to: ['a'] });
    expect(w.streams[0].closed).toBe(false);
    expect(mine.got.map((m) => m.type)).toEqual(['attached', 'event']);
    expect(other.got).toEqual([]);

    // The page came back answering from another port: it is reached there.
    other.onmessage({ data: { type: 'alive', document: 'a', seq: 1 } });
    w.streams[0].send({ event: 'kivo://e', payload: 2, to: ['a'] });
    expect(other.got.map((m) => m.payload)).toEqual([2]);
    mine.onmessage({ data: { type: 'leave', document: 'a' } });
    w.streams[0].send({ event: 'kivo://e', payload: 3, to: ['a'] });
    expect(other.got.map((m) => m.payload)).toEqual([2, 3]);
  });
});
