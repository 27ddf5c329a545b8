// Keeping what the pages store: the run's origin is new, and its storage is never written (each
// page's local storage is a view in memory, headless-page-view.js), so the program keeps it: every
// page sends its local storage writes to the host, one batch at a time. Each write carries its place in the page's own
// order, so a batch that arrives after a later one of the page never puts an older value back. The
// art goes its own way, so a record the host refuses holds up no other write. A batch that does not
// get through is merged into the next and sent again; one the host refuses (a bound) is never sent
// again. Either is told to the page (`keepingTrouble`, the event "kivo:keeping"), and so is a run
// that is over (the host refuses this page, or has not answered for a while).
//
// A fragment of headless-bootstrap.js (its __KEEPING__), in the bootstrap's function.
/* global __KEPT__, __ART_MAX__, __PAGE_VIEW__ -- what the pages kept in earlier runs, the art's bound, the view */
/* global token -- headless-bootstrap.js */
/* global randomHex -- headless-events-hub.js */
/* global runOver, runOverText, onRunProven -- headless-run-watch.js */
/* global sealBody, sealedType, sealedExtra -- headless-seal.js */
/* exported kept, keep, writer, keepaliveRoom, sizeOf, trouble, told, keepingTrouble, readKeptCustomArt, keepCustomArt */
var kept = __KEPT__;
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
// one refused before. `settled(batch, kept)` hears each batch's final answer.
function keeper(name, whole, settled) {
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
      if (settled) settled(batch, answer.ok);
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
    // `made`: when the write was made (now, unless the page gave it a time of its own).
    add: function (change, made) {
      if (!waiting) {
        waiting = fresh();
        Promise.resolve().then(flush);
      }
      var n = ++writes;
      waitingChars += change(waiting, n) || 0;
      waiting.made[n] = made === undefined ? Date.now() : made;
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
// Each record the page asked to keep, until the program answers for it: {text, done(kept)}.
var artAsked = [];
function artSettled(batch, keptIt) {
  var text = has(batch, 'customArt') ? batch.customArt : undefined;
  artAsked = artAsked.filter(function (asked) {
    if (asked.text !== text) return true;
    asked.done(keptIt);
    return false;
  });
}
var localKeeper = keeper('local', false);
var artKeeper = keeper('art', true, artSettled);
// Writes held while the run was over go once it proved itself again.
onRunProven(function () { localKeeper.flush(); artKeeper.flush(); });
function keep(change, made) { localKeeper.add(change, made); }
// The kept art is too large to ride in every page's bootstrap, and another tab may change it: the
// page that draws it fetches it, at each read.
function readKeptCustomArt() {
  if (runOver()) return Promise.reject(runOverText);
  return fetch('/__kivo/kept-art', {
    credentials: 'same-origin',
    headers: { 'X-Kivo-Token': token }
  }).then(function (response) {
    if (!response.ok) throw new Error('HTTP ' + response.status);
    return response.json();
  });
}
// Resolves true once the program keeps `record` (null: none), false when it refuses it or a later
// record replaced it first.
function keepCustomArt(record) {
  var text = record == null ? null : JSON.stringify(record);
  // Art past the host's bound is not sent (it would pass the bound of a request too): the host
  // hears only its size, and keeps no older record in its place.
  var size = text === null ? 0 : sizeOf(text);
  artAsked.splice(0).forEach(function (asked) { asked.done(false); });
  var answered = new Promise(function (done) {
    if (size > artMaxBytes) artAsked.push({ text: undefined, done: function () { done(false); } });
    else artAsked.push({ text: text, done: done });
  });
  artKeeper.add(function (c, n) {
    delete c.customArt;
    delete c.customArtTooLarge;
    if (size > artMaxBytes) c.customArtTooLarge = size;
    else c.customArt = text;
    c.order.art = n;
    return size > artMaxBytes ? 0 : size;
  });
  return answered;
}
function leave(unloading) {
  localKeeper.leave(unloading);
  artKeeper.leave(unloading);
}
if (kept) {
  window.addEventListener('pagehide', function () { leave(true); });
  document.addEventListener('visibilitychange', function () { if (document.visibilityState === 'hidden') leave(false); });
}
__PAGE_VIEW__
