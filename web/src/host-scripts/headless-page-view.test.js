// Each tab's local storage is a view in memory: the origin's own storage is never written, the
// run's tabs tell each other their writes over a sealed channel, and of two writes of a key the
// one made later stands in every tab, however late a tab hears it.
import { describe, expect, it } from 'vitest';
import { headlessBootstrap } from '../test-support/hostScripts.js';

const KEY = '5eed'.repeat(16);
const settle = () => new Promise((done) => setTimeout(done, 0));

class FakeEventSource {
  close() {}
}
class FakeStorageEvent {
  constructor(type, init) {
    this.type = type;
    Object.assign(this, init);
  }
}

// A browser's tabs of one origin: `origin` is the origin's own local storage, `channels` every
// broadcast channel opened (`post` sends on it as a page of the origin that runs no bootstrap).
function browser() {
  const origin = new Map();
  const channels = [];
  const post = (data) => {
    for (const channel of channels) if (channel.name === 'kivo-page-storage') channel.tab.deliver(() => channel.onmessage?.({ data }));
  };
  function open({ local = {}, made = {}, clearMade = null } = {}, runKey = KEY, name = '') {
    const tab = { heard: [], queue: [], frozen: false, closed: false };
    const handlers = {};
    tab.deliver = (fn) => {
      if (tab.closed) return;
      if (tab.frozen) tab.queue.push(fn);
      else queueMicrotask(fn);
    };
    // Woken from a freeze: what was posted meanwhile is heard now (`dropped`: it never was).
    tab.wake = (dropped = false) => {
      tab.frozen = false;
      const queued = tab.queue.splice(0);
      if (!dropped) queued.forEach((fn) => fn());
      (handlers.resume ?? []).forEach((fn) => fn({}));
    };
    class Channel {
      constructor(name) {
        this.name = name;
        this.tab = tab;
        channels.push(this);
      }
      postMessage(data) {
        for (const other of channels) {
          if (other !== this && other.name === this.name) other.tab.deliver(() => other.onmessage?.({ data }));
        }
      }
    }
    class Storage {}
    Object.assign(Storage.prototype, {
      getItem: (k) => (origin.has(k) ? origin.get(k) : null),
      setItem: (k, v) => origin.set(k, String(v)),
      removeItem: (k) => origin.delete(k),
      clear: () => origin.clear(),
      key: (i) => [...origin.keys()][i] ?? null,
    });
    Object.defineProperty(Storage.prototype, 'length', { configurable: true, get: () => origin.size });
    const listen = (name, fn) => { (handlers[name] ??= []).push(fn); };
    const fetch = () => Promise.resolve({ status: 200, json: () => Promise.resolve({ ok: true }) });
    const window = {
      name,
      fetch,
      crypto: globalThis.crypto,
      localStorage: new Storage(),
      addEventListener: listen,
      dispatchEvent(event) {
        if (event.type === 'storage') tab.heard.push([event.key, event.newValue]);
        return true;
      },
    };
    const script = headlessBootstrap({ kept: { local, made, clearMade }, runKey });
    new Function('window', 'document', 'fetch', 'EventSource', 'SharedWorker', 'BroadcastChannel', 'navigator', 'Storage',
      'StorageEvent', 'location', script)(
      window, { addEventListener: listen }, fetch, FakeEventSource, undefined, Channel, {}, Storage, FakeStorageEvent,
      { href: 'http://x.localhost/' });
    tab.storage = window.localStorage;
    // The tab goes to its next page (a reload): what the page leaves in the tab's name.
    tab.leave = () => {
      (handlers.pagehide ?? []).forEach((fn) => fn({}));
      tab.closed = true;
      return window.name;
    };
    tab.read = (k) => tab.storage.getItem(k);
    return tab;
  }
  return { origin, channels, post, open };
}

describe('the tabs\' local storage', () => {
  it('shows every tab the write made last, and never writes the origin\'s storage', async () => {
    const { origin, open } = browser();
    const kept = { local: { skin: 'classic', role: 'kept rules' } };
    const tabs = [open(kept), open(kept), open(kept)];
    await settle();
    for (let turn = 0; turn < 9; turn += 1) {
      tabs[turn % 3].storage.setItem('skin', `turn ${turn}`);
      if (turn % 2) await settle();
    }
    tabs[1].storage.removeItem('role');
    await settle();
    for (const tab of tabs) {
      expect([tab.read('skin'), tab.read('role'), tab.storage.length, tab.storage.key(0)]).toEqual(['turn 8', null, 1, 'skin']);
    }
    // Each tab's scripts heard what the others wrote, as storage events.
    expect(tabs[0].heard).toContainEqual(['skin', 'turn 8']);
    expect(tabs[0].heard).toContainEqual(['role', null]);
    expect(tabs[1].heard).not.toContainEqual(['role', null]);
    expect([...origin.keys()]).toEqual([]);
  });

  it('keeps a newer write over the older one of a tab that wakes from a freeze', async () => {
    for (const dropped of [false, true]) {
      const { open } = browser();
      const [frozen, other] = [open(), open()];
      frozen.storage.setItem('skin', 'older');
      await settle();
      frozen.frozen = true;
      other.storage.setItem('skin', 'newer');
      await settle();
      // A tab that missed it altogether hears it from the next tab that opens or wakes.
      frozen.wake(dropped);
      await settle();
      expect([frozen.read('skin'), other.read('skin')]).toEqual(['newer', 'newer']);
    }
  });

  it('gives a tab that missed a write, its writer gone, the newer value the program holds', async () => {
    const { open } = browser();
    const stale = open({ local: { skin: 'classic', gone: 'x' } });
    stale.frozen = true;
    // Meanwhile another tab (closed since) had the program keep a newer skin and remove a key: a tab
    // opened now starts from the program's state with those writes' times.
    const later = Date.now() + 5;
    const fresh = open({ local: { skin: 'jinli' }, made: { skin: later, gone: later } });
    await settle();
    stale.wake(true);
    await settle();
    expect([stale.read('skin'), stale.read('gone'), fresh.read('skin'), fresh.read('gone')]).toEqual(['jinli', null, 'jinli', null]);
  });

  it('gives a tab opened right after a write the program has not kept yet that write', async () => {
    const { open } = browser();
    const writer = open({ local: { skin: 'classic' } });
    writer.storage.setItem('skin', 'jinli');
    const opened = open({ local: { skin: 'classic' } });
    await settle();
    expect(opened.read('skin')).toBe('jinli');
    expect(opened.heard).toEqual([['skin', 'jinli']]);
  });

  it('gives the page a tab reloads right after a write that write, sealed for this run alone', async () => {
    const { open } = browser();
    const before = open({ local: { skin: 'classic' } });
    before.storage.setItem('skin', 'jinli');
    await settle();
    const left = before.leave();
    expect(left).not.toMatch(/jinli|skin/);
    // The new page was served before the goodbye reached the program.
    const reloaded = open({ local: { skin: 'classic' } }, KEY, left);
    expect(reloaded.read('skin')).toBe('jinli');
    expect(open({ local: { skin: 'classic' } }, 'another run'.padEnd(64, '0'), left).read('skin')).toBe('classic');
  });

  it('lets no tab bring back what a clear took out', async () => {
    const { open } = browser();
    const [a, b] = [open({ local: { one: '1', two: '2' } }), open({ local: { one: '1', two: '2' } })];
    await settle();
    b.frozen = true;
    a.storage.clear();
    a.storage.setItem('three', '3');
    await settle();
    b.wake(true);
    const c = open({ local: {} });
    await settle();
    for (const tab of [a, b, c]) expect([tab.read('one'), tab.read('two'), tab.read('three')]).toEqual([null, null, '3']);
  });

  it('hears nothing a page of another program under the origin posts, and tells it nothing readable', async () => {
    const { channels, post, open } = browser();
    const tab = open({ local: { skin: 'classic' } });
    const stranger = open({}, 'another run'.padEnd(64, '0'));
    stranger.storage.setItem('skin', 'forged');
    post(JSON.stringify({ from: 'x', writes: [['skin', 'plain', Date.now() + 1e6, 'x']] }));
    post(new Uint8Array(64));
    await settle();
    expect(tab.read('skin')).toBe('classic');
    const own = channels.find((channel) => channel.tab === tab && channel.name === 'kivo-page-storage');
    const seen = [];
    const send = own.postMessage.bind(own);
    own.postMessage = (data) => send(seen[seen.push(data) - 1]);
    tab.storage.setItem('role', 'private rules');
    await settle();
    expect(seen).toHaveLength(1);
    expect(Buffer.from(seen[0]).toString('latin1')).not.toMatch(/private|role/);
    expect(stranger.read('role')).toBeNull();
  });
});
