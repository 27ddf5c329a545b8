// Keeping what the pages store: the run's origin is new, so its storage starts empty. The first
// page of the origin puts the kept local storage in (a marker tells later pages it is done, so a
// page never puts back a value another page has changed since), and every page sends its local
// storage writes to the host, one batch at a time. Each write carries its place in the page's own
// order, so a batch that arrives after a later one of the page never puts an older value back. The
// art goes its own way, so a record the host refuses holds up no other write. A batch that does not
// get through is merged into the next and sent again; one the host refuses (a bound) is never sent
// again. Either is told to the page (`keepingTrouble`, the event "kivo:keeping"), and so is a run
// that is over (the host refuses this page, or has not answered for a while).
//
// A fragment of headless-bootstrap.js (its __KEEPING__), in the bootstrap's function.
/* global __KEPT__, __ART_MAX__ -- what the pages kept in earlier runs, and the art's bound */
/* global token -- headless-bootstrap.js */
/* global randomHex -- headless-events-hub.js */
/* global runOver, runOverText, onRunProven, onRunOver, checkRun -- headless-run-watch.js */
/* global sealBody, sealedType, sealedExtra -- headless-seal.js */
/* exported kept, keepaliveRoom, sizeOf, trouble, told, keepingTrouble, readKeptCustomArt, keepCustomArt */
var kept = __KEPT__;
var keptArtRead = null;
var artMaxBytes = __ART_MAX__;
var trouble = { failing: {}, refused: {}, ended: null, over: null, unreachableSince: 0 };
var writer = randomHex(12);
var writes = 0;
// Chromium refuses keepalive bodies past 64 KiB in flight per document. A batch within what is
// left goes as keepalive, so it reaches the host even if the page goes away meanwhile; a goodbye
// larger than that goes in pieces, each from a spare document of its own (made beforehand: a
// page that is going away can no longer make one).
var keepaliveRoom = 60000;
var pieceChars = 20000;  // at most 3 bytes each in the JSON of a piece
var spares = [];
// Tells the page when what keepingTrouble() answers has changed since it was last told (time
// alone changes it too: a run that has not answered for a while is taken as over).
var lastTold = 'null';
function told() {
  var now = JSON.stringify(keepingTrouble());
  if (now === lastTold) return;
  lastTold = now;
  try { window.dispatchEvent(new Event('kivo:keeping')); } catch (e) {}
}
function keepingTrouble() {
  var failing = trouble.failing.local || trouble.failing.art || null;
  var refused = trouble.refused.local || trouble.refused.art || null;
  var unreachable = !!trouble.unreachableSince && Date.now() - trouble.unreachableSince >= 5000;
  var ended = trouble.ended || trouble.over || (unreachable && failing ? 'unreachable' : null);
  return failing || refused || ended ? { failing: failing, refused: refused, ended: ended } : null;
}
// Each write's place in the page's order, and when it was made (`made`, by its number): of two
// tabs' writes of a key the program keeps the one made last, whichever batch arrives last.
function fresh() { return { set: {}, order: { set: {} }, made: {} }; }
function has(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }
// `into` with `other` merged in, write by write: whichever the page made later stands.
function mergeKeep(into, other) {
  if (other.clear && !(into.clear && into.order.clear > other.order.clear)) {
    into.clear = true;
    into.order.clear = other.order.clear;
    for (var old in into.set) {
      if (has(into.set, old) && into.order.set[old] < other.order.clear) { delete into.set[old]; delete into.order.set[old]; }
    }
  }
  for (var k in other.set) {
    if (!has(other.set, k) || (into.clear && other.order.set[k] < into.order.clear)) continue;
    if (!has(into.set, k) || into.order.set[k] <= other.order.set[k]) { into.set[k] = other.set[k]; into.order.set[k] = other.order.set[k]; }
  }
  if (has(other.order, 'art') && !(has(into.order, 'art') && into.order.art > other.order.art)) {
    delete into.customArt;
    delete into.customArtTooLarge;
    if (has(other, 'customArt')) into.customArt = other.customArt;
    if (has(other, 'customArtTooLarge')) into.customArtTooLarge = other.customArtTooLarge;
    into.order.art = other.order.art;
  }
  for (var n in other.made) if (has(other.made, n)) into.made[n] = other.made[n];
  into.made = madeOf(into).byNumber;
  return into;
}
function sizeOf(text) {
  try { return new Blob([text]).size; } catch (e) { return text.length * 3; }
}
// When the batch's writes were made, by what they wrote ({set, clear, art}, as the host reads it)
// and by their numbers (`byNumber`: the batch's own `made` without the writes it no longer holds).
function madeOf(batch) {
  var made = { set: {} }, byNumber = {};
  function at(n) { if (has(batch.made, n)) byNumber[n] = batch.made[n]; return batch.made[n]; }
  for (var k in batch.order.set) if (has(batch.order.set, k)) made.set[k] = at(batch.order.set[k]);
  if (batch.clear) made.clear = at(batch.order.clear);
  if (has(batch.order, 'art')) made.art = at(batch.order.art);
  return { made: made, byNumber: byNumber };
}
function bodyOf(batch) {
  var body = { page: writer, set: batch.set, order: batch.order, made: madeOf(batch).made };
  if (batch.clear) body.clear = true;
  if (has(batch, 'customArt')) body.customArt = batch.customArt;
  if (has(batch, 'customArtTooLarge')) body.customArtTooLarge = batch.customArtTooLarge;
  return JSON.stringify(body);
}
// Spare documents enough for a goodbye of `chars` characters; none once nothing large waits.
function spareFor(chars) {
  var wanted = chars > keepaliveRoom / 3 ? Math.ceil(chars / pieceChars) + 1 : 0;
  while (spares.length > wanted) { var gone = spares.pop(); if (gone.parentNode) gone.parentNode.removeChild(gone); }
  try {
    while (spares.length < wanted && document.documentElement) {
      var frame = document.createElement('iframe');
      frame.setAttribute('aria-hidden', 'true');
      frame.tabIndex = -1;
      frame.style.display = 'none';
      document.documentElement.appendChild(frame);
      spares.push(frame);
    }
  } catch (e) {}
}
// A write goes sealed (headless-seal.js): `sealed` is sealKept's.
function sealKept(text) { return sealBody('/__kivo/page-storage', text); }
function postKept(sealed, keepalive, from) {
  return (from || window).fetch('/__kivo/page-storage', {
    method: 'POST',
    credentials: 'same-origin',
    keepalive: keepalive,
    headers: { 'Content-Type': sealedType, 'X-Kivo-Token': token },
    body: sealed
  });
}
// The whole of `text` as pieces the host puts together, each from a document of its own.
function sendInPieces(text) {
  var batch = writer + '-' + (++writes);
  // Cut first: a piece that ends short of a surrogate pair's second half can make one more.
  var parts = [];
  for (var at = 0; at < text.length;) {
    var end = Math.min(text.length, at + pieceChars);
    var last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    parts.push(text.slice(at, end));
    at = end;
  }
  var spare = 0;
  for (var i = 0; i < parts.length; i += 1) {
    var piece = sealKept(JSON.stringify({ page: writer, piece: { batch: batch, index: i, count: parts.length }, text: parts[i] }));
    var from = null;
    if (piece.length <= keepaliveRoom) { keepaliveRoom -= piece.length; from = window; }
    else if (spares[spare]) from = spares[spare++].contentWindow;
    try { if (from) postKept(piece, true, from).catch(function () {}); } catch (e) {}
  }
}
// `whole`: each batch holds all there is (the art record), so one that gets through makes up for
// one refused before.
function keeper(name, whole) {
  var waiting = null, waitingChars = 0, sending = null, sendingKeptAlive = false, timer = null, delay = 0;
  function settle(batch, answer) {
    if (sending !== batch) return;
    sending = null;
    if (answer.status === 403) trouble.ended = 'refused';
    if (answer.status === 0) trouble.unreachableSince = trouble.unreachableSince || Date.now();
    else trouble.unreachableSince = 0;
    var refused = !answer.ok && answer.status >= 400 && answer.status < 500;
    if (answer.ok || refused) {
      delay = 0;
      trouble.failing[name] = null;
      if (refused) trouble.refused[name] = answer.error;
      else if (whole) trouble.refused[name] = null;
    } else {
      waiting = waiting ? mergeKeep(batch, waiting) : batch;
      delay = Math.min(delay ? delay * 2 : 250, 8000);
      timer = setTimeout(function () { timer = null; flush(); }, delay);
      trouble.failing[name] = answer.error;
    }
    told();
    if (!timer) flush();
  }
  function send(batch) {
    var text = bodyOf(batch);
    var body = sealKept(text);
    var size = body.length;
    var keepalive = size <= keepaliveRoom;
    if (keepalive) keepaliveRoom -= size;
    sending = batch;
    sendingKeptAlive = keepalive;
    spareFor(keepalive ? waitingChars : text.length + waitingChars);
    postKept(body, keepalive).then(function (response) {
      return response.json().then(function (answer) {
        return { ok: !!(answer && answer.ok), status: response.status, error: String(answer && answer.error) };
      }, function () { return { ok: false, status: response.status, error: 'HTTP ' + response.status }; });
    }, function (error) {
      return { ok: false, status: 0, error: String((error && error.message) || error) };
    }).then(function (answer) {
      if (keepalive) keepaliveRoom += size;
      settle(batch, answer);
    });
  }
  function flush() {
    if (sending || timer || !waiting || runOver()) return;
    var batch = waiting;
    waiting = null;
    waitingChars = 0;
    send(batch);
  }
  return {
    add: function (change) {
      if (!waiting) {
        waiting = fresh();
        Promise.resolve().then(flush);
      }
      var n = ++writes;
      waitingChars += change(waiting, n) || 0;
      waiting.made[n] = Date.now();
      // Something large waits behind a batch on its way: its goodbye may need spare documents.
      if (sending && waitingChars > keepaliveRoom / 3) spareFor(waitingChars + (sendingKeptAlive ? 0 : bodyOf(sending).length));
    },
    // The page may go away: what waits goes now, and so does the batch on its way unless it went
    // as keepalive (unloading cancels any other request). Resending it is harmless: each write
    // keeps its place in the page's order. A hidden page still reads the answer it waits for.
    flush: flush,
    leave: function (unloading) {
      if ((sending && !unloading) || runOver()) return;
      var left = sending && !sendingKeptAlive ? mergeKeep(fresh(), sending) : null;
      if (waiting) left = left ? mergeKeep(left, waiting) : waiting;
      if (!left) return;
      if (timer) { clearTimeout(timer); timer = null; }
      if (!unloading) {
        waiting = left;
        flush();
        return;
      }
      waiting = null;
      waitingChars = 0;
      // Sealed whole only when it goes whole: a goodbye may be megabytes, and the page is leaving.
      var text = bodyOf(left);
      var size = sizeOf(text) + sealedExtra;
      if (size <= keepaliveRoom) {
        keepaliveRoom -= size;
        try { postKept(sealKept(text), true).catch(function () {}); } catch (e) {}
      } else {
        sendInPieces(text);
      }
    }
  };
}
var localKeeper = keeper('local', false);
var artKeeper = keeper('art', true);
// Writes held while the run was over go once it proved itself again.
onRunProven(function () { localKeeper.flush(); artKeeper.flush(); });
function keep(change) { localKeeper.add(change); }
// The kept art is too large to ride in every page's bootstrap: the bootstrap names it by its
// revision, and the page that draws it fetches it (once; a failed read is tried again).
function readKeptCustomArt() {
  if (runOver()) return Promise.reject(runOverText);
  if (!keptArtRead) {
    keptArtRead = kept.customArtRevision == null ? Promise.resolve(null) : fetch('/__kivo/kept-art', {
      credentials: 'same-origin',
      headers: { 'X-Kivo-Token': token }
    }).then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return response.json();
    });
    keptArtRead.catch(function () { keptArtRead = null; });
  }
  return keptArtRead;
}
// The host's name for a record's text: its UTF-8 length and two 32-bit hashes of those bytes.
function artRevision(text) {
  var h1 = 0x811c9dc5, h2 = 0x9747b28c, n = 0;
  function byte(b) { h1 = Math.imul(h1 ^ b, 0x01000193); h2 = Math.imul(h2 ^ b, 0x5bd1e995); n += 1; }
  for (var i = 0; i < text.length; i++) {
    var c = text.charCodeAt(i);
    if (c < 0x80) { byte(c); continue; }
    if (c < 0x800) { byte(0xc0 | c >> 6); byte(0x80 | c & 63); continue; }
    var low = (c & 0xfc00) === 0xd800 && i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
    if ((low & 0xfc00) === 0xdc00) {
      var point = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
      i += 1;
      byte(0xf0 | point >> 18); byte(0x80 | point >> 12 & 63); byte(0x80 | point >> 6 & 63); byte(0x80 | point & 63);
      continue;
    }
    byte(0xe0 | c >> 12); byte(0x80 | c >> 6 & 63); byte(0x80 | c & 63);
  }
  function hex(h) { return ('0000000' + (h >>> 0).toString(16)).slice(-8); }
  return n.toString(16) + '-' + hex(h1) + hex(h2);
}
function keepCustomArt(record) {
  var text = record == null ? null : JSON.stringify(record);
  var revision = text === null ? null : artRevision(text);
  if (revision === (kept.customArtRevision == null ? null : kept.customArtRevision)) return;
  kept.customArtRevision = revision;
  // Art past the host's bound is not sent (it would pass the bound of a request too): the host
  // hears only its size, and keeps no older record in its place.
  var size = text === null ? 0 : sizeOf(text);
  artKeeper.add(function (c, n) {
    delete c.customArt;
    delete c.customArtTooLarge;
    if (size > artMaxBytes) c.customArtTooLarge = size;
    else c.customArt = text;
    c.order.art = n;
    return size > artMaxBytes ? 0 : size;
  });
}
function leave(unloading) {
  localKeeper.leave(unloading);
  artKeeper.leave(unloading);
}
if (kept) {
  window.addEventListener('pagehide', function () { leave(true); });
  document.addEventListener('visibilitychange', function () { if (document.visibilityState === 'hidden') leave(false); });
}
// The origin's storage outlives the run: once the run is over, a reload of the tab (or an old
// address opened again) gets whoever holds the port by then, under this origin, and its page
// reads what is stored here. So from the moment the run is over (its stream ended; see the run
// watch) until it proves itself again, no page keeps anything of the user's in the origin's
// storage: each page holds its view of the local storage in memory, empties the storage (a marker
// written first has every other page of the run do the same and prove the run again) and deletes
// the databases, and a page's writes meanwhile stay in the page. When the run proves itself, the
// storage is put back, one page at a time: the first page back puts back what it holds, every
// other one the writes it made since the run last proved itself (a write made later by another
// page stays). A page reads its own view at all times, kept up to date by the other pages'
// storage events: a page that empties the storage first never shows as lost settings in another.
// Without a configuration folder (nothing kept) the pages hold and put back the same way.
(function () {
  var store = null;
  try { store = window.localStorage; } catch (e) { return; }
  if (!store) return;
  var seeded = '__kivo_kept_storage_in__';
  var emptying = '__kivo_storage_held__';  // set just before the storage is emptied
  var putBackMarks = '__kivo_storage_put_back__';  // {key: made} of the writes put back
  var proto = Storage.prototype;
  var getItem = proto.getItem, setItem = proto.setItem, removeItem = proto.removeItem, clear = proto.clear, keyAt = proto.key;
  var lengthOf = (Object.getOwnPropertyDescriptor(proto, 'length') || {}).get;
  function storedKeys() {
    var keys = [];
    for (var i = 0, n = lengthOf.call(store); i < n; i++) keys.push(keyAt.call(store, i));
    return keys;
  }
  function storedView() {
    var seen = Object.create(null);
    storedKeys().forEach(function (k) { if (k !== emptying) seen[k] = getItem.call(store, k); });
    return seen;
  }
  try {
    if (kept && getItem.call(store, seeded) === null) {
      for (var key in kept.local) {
        if (Object.prototype.hasOwnProperty.call(kept.local, key)) setItem.call(store, key, kept.local[key]);
      }
      setItem.call(store, seeded, '1');
    }
  } catch (e) {}
  var view;
  try { view = storedView(); } catch (e) { return; }
  var holding = false;
  var made = Object.create(null);  // key -> when this page last wrote it, since the run last proved itself
  function wrote(k) { made[k] = Date.now(); }
  function hold() {
    if (holding) return;
    holding = true;
    try {
      setItem.call(store, emptying, '1');
      storedKeys().forEach(function (k) { removeItem.call(store, k); });
    } catch (e) {}
    // The custom art database is put in again from what the program keeps by the next read.
    try {
      if (window.indexedDB && typeof indexedDB.databases === 'function') {
        indexedDB.databases().then(function (all) {
          all.forEach(function (db) { if (db.name) indexedDB.deleteDatabase(db.name); });
        }, function () {});
      }
    } catch (e) {}
  }
  // Tells this page's listeners what the other pages changed while it held its view.
  function caughtUp(before) {
    var now = view;
    var keys = Object.keys(before).concat(Object.keys(now).filter(function (k) { return !(k in before); }));
    keys.forEach(function (k) {
      var was = k in before ? before[k] : null, is = k in now ? now[k] : null;
      if (was === is) return;
      try {
        window.dispatchEvent(new StorageEvent('storage', { key: k, oldValue: was, newValue: is, storageArea: store, url: location.href }));
      } catch (e) {}
    });
  }
  function putBack() {
    if (!holding) { made = Object.create(null); return; }
    var before = view;
    try {
      var marks = {};
      // Nothing there yet: this page is the first back (no other page put back, no page of the run
      // was opened meanwhile).
      if (storedKeys().length === 0) {
        for (var k in view) setItem.call(store, k, view[k]);
        if (kept) setItem.call(store, seeded, '1');
        for (k in made) marks[k] = made[k];
      } else {
        try { marks = JSON.parse(getItem.call(store, putBackMarks)) || {}; } catch (e) { marks = {}; }
        for (k in made) {
          if (marks[k] > made[k]) continue;
          if (k in view) setItem.call(store, k, view[k]); else removeItem.call(store, k);
          marks[k] = made[k];
        }
      }
      setItem.call(store, putBackMarks, JSON.stringify(marks));
      view = storedView();
    } catch (e) {}
    holding = false;
    made = Object.create(null);
    caughtUp(before);
  }
  onRunOver(hold);
  onRunProven(function () {
    // One page at a time, so that each finds what the one before put back.
    var locks = typeof navigator === 'undefined' ? null : navigator.locks;
    if (holding && locks && typeof locks.request === 'function') {
      locks.request('kivo-storage-put-back', putBack).catch(putBack);
    } else {
      putBack();
    }
  });
  window.addEventListener('storage', function (e) {
    if (!e.isTrusted || e.storageArea !== store) return;
    // While held, the storage says nothing of what the pages hold: the page's listeners hear
    // what changed once it is put back.
    if (!holding && e.key === emptying && e.newValue !== null) { hold(); checkRun(); }
    if (holding) { e.stopImmediatePropagation(); return; }
    if (e.key === null) view = Object.create(null);
    else if (e.newValue === null) delete view[e.key];
    else view[e.key] = e.newValue;
  }, true);
  // Back from the page cache: other pages may have written meanwhile.
  window.addEventListener('pageshow', function (e) {
    if (!e.persisted || holding) return;
    var before = view;
    try { view = storedView(); } catch (e2) { return; }
    caughtUp(before);
  });
  proto.getItem = function (key) {
    if (this !== store) return getItem.call(this, key);
    var k = String(key);
    return k in view ? view[k] : null;
  };
  proto.key = function (index) {
    if (this !== store) return keyAt.call(this, index);
    var keys = Object.keys(view);
    return index >= 0 && index < keys.length ? keys[index] : null;
  };
  Object.defineProperty(proto, 'length', {
    configurable: true,
    enumerable: true,
    get: function () { return this === store ? Object.keys(view).length : lengthOf.call(this); }
  });
  proto.setItem = function (key, value) {
    if (this !== store) return setItem.call(this, key, value);
    var k = String(key), v = String(value);
    if (!holding) setItem.call(store, k, v);
    view[k] = v;
    wrote(k);
    if (kept && k !== seeded) keep(function (c, n) { c.set[k] = v; c.order.set[k] = n; return k.length + v.length; });
  };
  proto.removeItem = function (key) {
    if (this !== store) return removeItem.call(this, key);
    var k = String(key);
    if (!holding) removeItem.call(store, k);
    delete view[k];
    wrote(k);
    if (kept && k !== seeded) keep(function (c, n) { c.set[k] = null; c.order.set[k] = n; return k.length; });
  };
  proto.clear = function () {
    if (this !== store) return clear.call(this);
    if (!holding) clear.call(store);
    Object.keys(view).forEach(wrote);
    view = Object.create(null);
    if (kept) {
      try { if (!holding) setItem.call(store, seeded, '1'); } catch (e) {}
      view[seeded] = '1';
      keep(function (c, n) { c.clear = true; c.set = {}; c.order = { set: {}, clear: n }; });
    }
  };
})();
