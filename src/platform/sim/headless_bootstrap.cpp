#include "platform/sim/headless_bootstrap.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/page_listens.hpp"
#include "platform/sim/headless_events_worker.hpp"
#include "platform/sim/headless_page_hub.hpp"
#include "platform/sim/headless_page_storage.hpp"
#include "platform/sim/headless_run_proof.hpp"
#include "platform/sim/headless_run_watch.hpp"
#include "support/json_value.hpp"
#include "support/json_writer.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {
namespace {

// The page side: invoke and emit are POSTs; the event stream opens with the first listener and
// carries the events the page reports listening to. The pages of a browser share one stream held
// by a shared worker (a hub, named in each report): Chromium holds at most six connections per
// host, and a stream per tab would stall every call from the sixth tab on. Without shared workers
// one page runs the hub for the others (headless_page_hub.hpp); only a browser without that either
// gives a page a stream of its own, named by its document id. A stream that reconnects starts
// empty on the host, so the page reports again.
constexpr std::string_view kScript = R"JS((function () {
  if (window.__KIVO_INTERNALS__) return;
  var token = __TOKEN__;
  var label = __LABEL__;
  var source = null;
  var opened = null;
  var hub = null;
  var streamUp = false;  // the page's stream (the hub's or its own) is open
  // A call of up to 16 KiB goes as keepalive while the storage writes keep most of the allowance
  // (see below): one made just before the tab closes (a preferences save with its roles) still
  // reaches the program.
  function post(path, body) {
    if (runOver()) return Promise.reject(runOverText);
    var text = JSON.stringify(body);
    var bytes = sizeOf(text);
    var keepalive = path === '/__kivo/invoke' && bytes <= 16384 && keepaliveRoom - bytes >= 40000;
    if (keepalive) keepaliveRoom -= bytes;
    var settled = function () { if (keepalive) { keepaliveRoom += bytes; keepalive = false; } };
    return fetch(path, {
      method: 'POST',
      keepalive: keepalive,
      headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': token },
      body: text
    }).then(function (response) {
      settled();
      return response.json().catch(function () { throw 'HTTP ' + response.status; });
    }, function (error) { settled(); throw error; });
  }
  function sendReport(report) {
    return attach().then(function () {
      if (hub !== null) { report.hub = hub; report.window = label; }
      return post('/__kivo/listen', report).then(function (res) {
        eventsRefused(res.ok ? null : res.error);
        if (!res.ok) throw res.error;
        hubAlive(report.seq);
      });
    });
  }
__LISTENERS__
__RUN_WATCH__
__HUB__
__KEEPING__
  var ownPause = 0, ownTimer = null;
  // The run proved itself: a stream that broke is opened again (the hub's, or after a pause this
  // page's own when its last one never opened). Listens made meanwhile are reported over a stream
  // that stayed up; one opened again has the page report anyway.
  function resumeStream() {
    if (hubLink) hubLink({ type: 'resume', document: documentId });
    else if (opened && !source && !ownTimer && typeof EventSource === 'function') {
      ownTimer = setTimeout(function () { ownTimer = null; if (!source) openOwn(); }, ownPause);
    }
  }
  function dropStream() {
    if (hubLink) hubLink({ type: 'drop', document: documentId });
    else if (source) { source.close(); source = null; streamUp = false; }
  }
  onRunProven(function () {
    resumeStream();
    if (opened && streamUp) report();
  });
  function attach() {
    if (!opened) opened = attachShared().catch(attachRelay).catch(attachOwn);
    return opened;
  }
  function attachShared() {
    return new Promise(function (resolve, reject) {
      if (typeof SharedWorker !== 'function') return reject();
      var worker;
      try { worker = new SharedWorker(__WORKER__); } catch (e) { return reject(e); }
      var port = worker.port;
      worker.onerror = function () { if (hub === null) { hubLink = null; reject(); } };
      var page = followHub(function (msg) { port.postMessage(msg); }, resolve);
      port.onmessage = function (message) { page.heard(message.data); };
    });
  }
  var ownFirstOpen = null;
  function attachOwn() {
    hubLink = null;
    return new Promise(function (resolve) { ownFirstOpen = resolve; openOwn(); });
  }
  // The browser would open a broken stream again by itself, token and all, to whoever holds the
  // port by then: it is closed instead, and opened again once the run proved itself.
  function openOwn() {
    var opening = new EventSource('/__kivo/events?window=' + encodeURIComponent(label) + '&stream=' + documentId +
                                  '&token=' + token);
    var wasOpen = false;
    source = opening;
    opening.onopen = function () {
      if (source !== opening) return;
      wasOpen = true;
      streamUp = true;
      ownPause = 0;
      if (ownFirstOpen) { ownFirstOpen(); ownFirstOpen = null; } else { report(); }
      checkRun();
    };
    opening.onerror = function () {
      if (source !== opening) return;
      opening.close();
      source = null;
      streamUp = false;
      if (!wasOpen) ownPause = nextPause(ownPause);
      if (wasOpen) runLost(); else checkRun();
    };
    opening.onmessage = function (message) {
      var msg;
      try { msg = JSON.parse(message.data); } catch (e) { return; }
      if (msg && typeof msg.event === 'string') deliverEvent(msg.event, msg.payload);
    };
  }
  window.__KIVO_INTERNALS__ = {
    windowLabel: label,
    transport: 'headless',
    invoke: function (command, args) {
      return post('/__kivo/invoke', { window: label, command: command, args: args == null ? {} : args })
        .then(function (res) { if (res.ok) return res.value === undefined ? null : res.value; throw res.error; });
    },
    send: function (command, args) {
      window.__KIVO_INTERNALS__.invoke(command, args).catch(function () {});
    },
    listen: addListener,
    eventsTrouble: eventsTrouble,
    emit: function (event, payload) {
      return post('/__kivo/emit', { window: label, event: event, payload: payload === undefined ? null : payload })
        .then(function (res) { if (!res.ok) throw res.error; });
    }
  };
  window.__KIVO_INTERNALS__.keepingTrouble = keepingTrouble;
  if (kept) {
    window.__KIVO_INTERNALS__.readKeptCustomArt = readKeptCustomArt;
    window.__KIVO_INTERNALS__.keepCustomArt = keepCustomArt;
  }
  // Every page watches the run's stream from the start, listeners or not: it must know at once
  // when the run is over.
  attach();
})();)JS";

// Keeping what the pages store: the run's origin is new, so its storage starts empty. The first
// page of the origin puts the kept local storage in (a marker tells later pages it is done, so a
// page never puts back a value another page has changed since), and every page sends its local
// storage writes to the host, one batch at a time. Each write carries its place in the page's own
// order, so a batch that arrives after a later one of the page never puts an older value back. The
// art goes its own way, so a record the host refuses holds up no other write. A batch that does not
// get through is merged into the next and sent again; one the host refuses (a bound) is never sent
// again. Either is told to the page (`keepingTrouble`, the event "kivo:keeping"), and so is a run
// that is over (the host refuses this page, or has not answered for a while).
constexpr std::string_view kKeepingScript = R"JS(  var kept = __KEPT__;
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
  function postKept(body, keepalive, from) {
    return (from || window).fetch('/__kivo/page-storage', {
      method: 'POST',
      credentials: 'same-origin',
      keepalive: keepalive,
      headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': token },
      body: body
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
      var piece = JSON.stringify({ page: writer, piece: { batch: batch, index: i, count: parts.length }, text: parts[i] });
      var from = null;
      if (sizeOf(piece) <= keepaliveRoom) { keepaliveRoom -= sizeOf(piece); from = window; }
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
      var body = bodyOf(batch);
      var size = sizeOf(body);
      var keepalive = size <= keepaliveRoom;
      if (keepalive) keepaliveRoom -= size;
      sending = batch;
      sendingKeptAlive = keepalive;
      spareFor(keepalive ? waitingChars : body.length + waitingChars);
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
        var body = bodyOf(left);
        var size = sizeOf(body);
        if (size <= keepaliveRoom) {
          keepaliveRoom -= size;
          try { postKept(body, true).catch(function () {}); } catch (e) {}
        } else {
          sendInPieces(body);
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
    (function () {
      var store = null;
      try { store = window.localStorage; } catch (e) { return; }
      if (!store) return;
      var seeded = '__kivo_kept_storage_in__';
      var proto = Storage.prototype;
      var setItem = proto.setItem, removeItem = proto.removeItem, clear = proto.clear;
      try {
        if (store.getItem(seeded) === null) {
          for (var key in kept.local) {
            if (Object.prototype.hasOwnProperty.call(kept.local, key)) setItem.call(store, key, kept.local[key]);
          }
          setItem.call(store, seeded, '1');
        }
      } catch (e) {}
      proto.setItem = function (key, value) {
        setItem.call(this, key, value);
        var k = String(key), v = String(value);
        if (this === store && k !== seeded) keep(function (c, n) { c.set[k] = v; c.order.set[k] = n; return k.length + v.length; });
      };
      proto.removeItem = function (key) {
        removeItem.call(this, key);
        var k = String(key);
        if (this === store && k !== seeded) keep(function (c, n) { c.set[k] = null; c.order.set[k] = n; return k.length; });
      };
      proto.clear = function () {
        clear.call(this);
        if (this !== store) return;
        try { setItem.call(store, seeded, '1'); } catch (e) {}
        keep(function (c, n) { c.clear = true; c.set = {}; c.order = { set: {}, clear: n }; });
      };
    })();
  }
)JS";

using support::replace_all;

// JSON string literal that is also safe inside a <script> element.
std::string script_literal(std::string_view text) {
  std::string quoted;
  json::append_quoted(quoted, text);
  replace_all(quoted, "<", "\\u003c");
  return quoted;
}

}  // namespace

std::string bootstrap_script(std::string_view token, std::string_view label, std::string_view nonce,
                             const json::Value* kept, std::string_view run_proof_key) {
  std::string js(kScript);
  replace_all(js, "__LISTENERS__", page_listener_script());
  replace_all(js, "__KEEPING__", kKeepingScript);
  replace_all(js, "__RUN_WATCH__", run_watch_script());
  replace_all(js, "__RUN_KEY__", script_literal(run_proof_key));
  replace_all(js, "__RUN_LABEL__", script_literal(kRunProofLabel));
  replace_all(js, "__HUB__", page_hub_script());
  replace_all(js, "__TOKEN__", script_literal(token));
  replace_all(js, "__LABEL__", script_literal(label));
  replace_all(js, "__WORKER__", script_literal(kEventsWorkerPath));
  replace_all(js, "__ART_MAX__", std::to_string(kPageArtMaxBytes));
  // Last: the kept texts are the pages' own and may hold anything, the placeholders included.
  std::string kept_text = kept ? json::write(*kept) : "null";
  replace_all(kept_text, "<", "\\u003c");
  replace_all(js, "__KEPT__", kept_text);
  if (nonce.empty()) return "<script>" + js + "</script>";
  return "<script nonce=\"" + std::string(nonce) + "\">" + js + "</script>";
}

std::string art_revision(std::string_view text) {
  std::uint32_t h1 = 0x811c9dc5u, h2 = 0x9747b28cu;
  for (unsigned char b : text) {
    h1 = (h1 ^ b) * 0x01000193u;
    h2 = (h2 ^ b) * 0x5bd1e995u;
  }
  char out[48];
  std::snprintf(out, sizeof out, "%zx-%08x%08x", text.size(), static_cast<unsigned>(h1), static_cast<unsigned>(h2));
  return out;
}

json::Value bootstrap_kept_state(const PageStorageState& state, const std::optional<std::string>& art_revision) {
  json::Value local = page_storage_json(PageStorageState{state.local, std::nullopt});
  const json::Value* members = local.find("local");
  return json::Value::object({{"local", members ? *members : json::Value::object()},
                              {"customArtRevision", art_revision ? json::Value(*art_revision) : json::Value()}});
}

std::optional<std::string> ArtRevisions::of(const std::optional<std::string>& art) {
  if (!art) return std::nullopt;
  std::lock_guard<std::mutex> g(mutex_);
  if (revision_.empty() || *art != art_) {
    art_ = *art;
    revision_ = art_revision(art_);
  }
  return revision_;
}

std::string inject_bootstrap(std::string_view html, std::string_view script) {
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = 0;
  for (std::size_t pos = lower.find("<head"); pos != std::string::npos; pos = lower.find("<head", pos + 1)) {
    char next = pos + 5 < lower.size() ? lower[pos + 5] : '\0';
    if (next == '>' || std::isspace(static_cast<unsigned char>(next))) {
      std::size_t close = lower.find('>', pos);
      if (close != std::string::npos) at = close + 1;
      break;
    }
  }
  std::string out;
  out.reserve(html.size() + script.size());
  out.append(html.substr(0, at));
  out.append(script);
  out.append(html.substr(at));
  return out;
}

std::string window_label_for_page(std::string_view asset_key) {
  if (asset_key == "/pet.html") return "pet";
  if (asset_key == "/optimizer.html") return "optimizer";
  return "main";
}

}  // namespace kivo::platform::sim
