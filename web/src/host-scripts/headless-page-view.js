// The page's local storage is a view in memory: the origin's own storage is never written. The
// origin outlives the run, and once the run is over whoever holds its port serves a reloaded tab
// under it; so nothing of the user's may be there, however the run ends and whether or not a page
// is open then. The view starts from what the program keeps (the bootstrap's `kept`, with when each
// key was last written in this run), every write goes to the program (headless-keeping.js), and
// the run's tabs tell each other their writes over a broadcast channel, sealed under the run's
// keys (a page of another program under this origin can neither read nor forge them). Of two
// writes of a key the one made later stands, in every tab as in the program, so there is nothing
// to put back when an outage ends: a tab frozen meanwhile wakes to the newer write. A tab that
// opens, wakes or comes back from the page cache tells the others all it holds and hears all they
// hold: a write another tab made just before, not yet kept by the program, reaches it too. A tab
// reloaded right after a write (its goodbye may reach the program after the new page was served)
// finds the writes made in it in the tab's name, sealed alike: written as they are made, since a
// name set as the page goes away may not reach the next page.
//
// A fragment of headless-keeping.js (its __PAGE_VIEW__), in the bootstrap's function.
/* global kept, keep, writer -- headless-keeping.js */
/* global sealBody -- headless-seal.js */
/* global openSealed -- headless-page-hub.js */
/* global onRunProven, runOver -- headless-run-watch.js */
(function () {
  var store = null;
  try { store = window.localStorage; } catch (e) { return; }
  if (!store || typeof Storage !== 'function') return;
  var proto = Storage.prototype;
  var getItem = proto.getItem, setItem = proto.setItem, removeItem = proto.removeItem, clear = proto.clear, keyAt = proto.key;
  var lengthOf = (Object.getOwnPropertyDescriptor(proto, 'length') || {}).get;
  // key -> {v: text or null (removed), m: made (ms), w: the writing page}; a Map keeps the keys'
  // order as written.
  var entries = new Map();
  var cleared = { m: -1, w: '' };  // the last clear heard
  var keptLocal = kept ? kept.local || {} : {};
  var keptMade = kept ? kept.made || {} : {};
  for (var name in keptLocal) {
    if (Object.prototype.hasOwnProperty.call(keptLocal, name)) {
      entries.set(name, { v: String(keptLocal[name]), m: +keptMade[name] || 0, w: '' });
    }
  }
  // Removals the program made in this run: a tab that still holds the value must not bring it back.
  for (name in keptMade) {
    if (Object.prototype.hasOwnProperty.call(keptMade, name) && !entries.has(name)) entries.set(name, { v: null, m: +keptMade[name] || 0, w: '' });
  }
  if (kept && typeof kept.clearMade === 'number') cleared = { m: kept.clearMade, w: '' };
  // Whether a write made at `m` by `w` stands over `than` (ties go to the greater page name, the
  // same in every tab).
  function later(m, w, than) { return !than || m > than.m || (m === than.m && w >= than.w); }
  function tell(k, was, is) {
    if (was === is) return;
    try {
      window.dispatchEvent(new StorageEvent('storage', { key: k, oldValue: was, newValue: is, storageArea: store, url: location.href }));
    } catch (e) {}
  }
  function valueOf(k) { var e = entries.get(k); return e && e.v !== null ? e.v : null; }
  // Another tab's write; this page's scripts hear what it changed.
  function heardSet(k, v, m, w) {
    if (typeof k !== 'string' || (v !== null && typeof v !== 'string') || typeof m !== 'number' || typeof w !== 'string') return;
    if (!later(m, w, entries.get(k)) || !later(m, w, cleared)) return;
    var was = valueOf(k);
    entries.delete(k);
    entries.set(k, { v: v, m: m, w: w });
    tell(k, was, v);
  }
  function heardClear(m, w) {
    if (typeof m !== 'number' || typeof w !== 'string' || !later(m, w, cleared)) return;
    cleared = { m: m, w: w };
    var gone = [];
    entries.forEach(function (e, k) { if (!later(e.m, e.w, cleared)) gone.push(k); });
    gone.forEach(function (k) { var was = valueOf(k); entries.delete(k); tell(k, was, null); });
  }
  // This page's own write: made now, and after the write it replaces (which this page has seen).
  function madeNow(than) { return Math.max(Date.now(), than ? than.m + 1 : 0, cleared.m + 1); }

  var channel = null;
  // Not routes: a message is never a request the host opens.
  var label = '/__kivo/page-storage#tabs';
  var leftLabel = '/__kivo/page-storage#left';
  function post(message) {
    if (!channel) return;
    try { channel.postMessage(sealBody(label, JSON.stringify(message))); } catch (e) {}
  }
  function opened(data, sealedFor) {
    var text = openSealed(sealedFor || label, data);
    try { return text === null ? null : JSON.parse(text); } catch (e) { return null; }
  }
  function all() {
    var writes = [];
    entries.forEach(function (e, k) { writes.push([k, e.v, e.m, e.w]); });
    return { from: writer, clear: [cleared.m, cleared.w], writes: writes };
  }
  function heard(message) {
    if (!message || message.from === writer) return;
    if (Array.isArray(message.clear)) heardClear(message.clear[0], message.clear[1]);
    if (Array.isArray(message.writes)) {
      message.writes.forEach(function (w) { if (Array.isArray(w)) heardSet(w[0], w[1], w[2], w[3]); });
    }
    if (message.hello) post(all());
  }
  function hello() {
    var message = all();
    message.hello = true;
    post(message);
  }
  try {
    if (typeof BroadcastChannel === 'function') {
      channel = new BroadcastChannel('kivo-page-storage');
      channel.onmessage = function (e) { heard(opened(e.data)); };
    }
  } catch (e) { channel = null; }
  // The writes made in this tab (by this page and the ones it showed before): {key: true}.
  var madeHere = Object.create(null);
  try {
    var left = typeof window.name === 'string' && window.name.length >= 48 ? window.name : '';
    var leftBytes = new Uint8Array(left.length);
    for (var i = 0; i < left.length; i++) leftBytes[i] = left.charCodeAt(i) & 255;
    var leftWrites = left ? opened(leftBytes, leftLabel) : null;
    if (leftWrites) {
      heard(leftWrites);
      if (Array.isArray(leftWrites.writes)) leftWrites.writes.forEach(function (w) { if (Array.isArray(w)) madeHere[w[0]] = true; });
    }
  } catch (e) {}
  var leaving = false;
  // While the run is over the writes wait in this page alone, and a reload drops them (the notice says so).
  function leaveInName() {
    if (leaving || runOver()) return;
    leaving = true;
    Promise.resolve().then(function () {
      leaving = false;
      var writes = [];
      for (var k in madeHere) {
        var e = entries.get(k);
        if (e) writes.push([k, e.v, e.m, e.w]);
      }
      try {
        var bytes = sealBody(leftLabel, JSON.stringify({ from: writer, clear: [cleared.m, cleared.w], writes: writes }));
        var text = [];
        for (var at = 0; at < bytes.length; at += 4096) text.push(String.fromCharCode.apply(null, bytes.subarray(at, at + 4096)));
        window.name = text.join('');
      } catch (e) {}
    });
  }
  hello();
  // Back from the page cache, woken from a freeze, or the run back after an outage: what the other
  // tabs wrote meanwhile may not have reached this one.
  window.addEventListener('pageshow', function (e) { if (e.persisted) hello(); });
  document.addEventListener('resume', hello);
  onRunProven(hello);
  // The origin's storage is not the pages': what anyone else writes there is never heard.
  window.addEventListener('storage', function (e) {
    if (e.isTrusted && e.storageArea === store) e.stopImmediatePropagation();
  }, true);

  function keys() {
    var live = [];
    entries.forEach(function (e, k) { if (e.v !== null) live.push(k); });
    return live;
  }
  function written(k, v) {
    var was = entries.get(k);
    var m = madeNow(was);
    entries.delete(k);
    entries.set(k, { v: v, m: m, w: writer });
    post({ from: writer, writes: [[k, v, m, writer]] });
    madeHere[k] = true;
    leaveInName();
    if (kept) keep(function (c, n) { c.set[k] = v; c.order.set[k] = n; return k.length + (v === null ? 0 : v.length); }, m);
  }
  proto.getItem = function (key) {
    if (this !== store) return getItem.call(this, key);
    return valueOf(String(key));
  };
  proto.key = function (index) {
    if (this !== store) return keyAt.call(this, index);
    var live = keys();
    return index >= 0 && index < live.length ? live[index] : null;
  };
  Object.defineProperty(proto, 'length', {
    configurable: true,
    enumerable: true,
    get: function () { return this === store ? keys().length : lengthOf.call(this); }
  });
  proto.setItem = function (key, value) {
    if (this !== store) return setItem.call(this, key, value);
    written(String(key), String(value));
  };
  proto.removeItem = function (key) {
    if (this !== store) return removeItem.call(this, key);
    var k = String(key);
    if (entries.has(k)) written(k, null);
  };
  proto.clear = function () {
    if (this !== store) return clear.call(this);
    var m = madeNow(null);
    entries.forEach(function (e) { if (e.m >= m) m = e.m + 1; });
    cleared = { m: m, w: writer };
    entries = new Map();
    post({ from: writer, clear: [m, writer] });
    leaveInName();
    if (kept) keep(function (c, n) { c.clear = true; c.set = {}; c.order = { set: {}, clear: n }; }, m);
  };
})();
