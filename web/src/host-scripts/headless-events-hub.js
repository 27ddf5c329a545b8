// The hub of a browser's pages: one event stream for all of them, run by the shared worker
// (headless-events-worker.js) or, without one, by a page (headless-page-hub.js). The stream is
// opened with the first page that joins fresh from the run. A stream that broke is not opened
// again by the browser (it would hand the token and the hub's name to whoever holds the port by
// then): the pages are told ("lost" when it had opened, "down" when it never did), and it is opened
// again when a page says the run proved itself ("resume"), after a pause that doubles up to 30 s
// while it never opens. A page that found another program answering in the run's place has the
// stream dropped ("drop"). Each time it opens, the host's side starts with no pages, so every page
// reports again.
//
// Needs nothing from the other scripts; the host fills in the ping's bounds.
/* global __MISSES__, __PING_MS__ -- pings a page may miss, and the time between two */
/* exported nextPause, hexOf, randomHex, eventsHub */
// The pause before asking again: 1 s, doubling up to 30 s.
function nextPause(pause) { return Math.min(pause ? pause * 2 : 1000, 30000); }
// Bytes (an array or a typed array) as lower-case hex, and `count` random bytes so.
function hexOf(bytes) { return Array.prototype.map.call(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join(''); }
function randomHex(count) {
  var bytes = new Uint8Array(count);
  globalThis.crypto.getRandomValues(bytes);
  return hexOf(bytes);
}
function eventsHub(tell) {
  var hub = randomHex(16);
  var pages = Object.create(null);  // document -> {missed, seq}
  var token = null;
  var source = null;
  var open = false;
  var pause = 0;
  var timer = null;
  var pinging = null;
  function attached(document) { tell(document, { type: 'attached', hub: hub }); }
  function tellAll(type) { for (var document in pages) tell(document, { type: type }); }
  function drop() {
    if (!source) return;
    var was = open;
    source.close();
    source = null;
    open = false;
    if (!was) pause = nextPause(pause);
    tellAll(was ? 'lost' : 'down');
  }
  function connect() {
    var opening = new EventSource('/__kivo/events?hub=' + hub + '&token=' + encodeURIComponent(token));
    source = opening;
    opening.onopen = function () {
      if (source !== opening) return;
      open = true;
      pause = 0;
      for (var document in pages) attached(document);
    };
    opening.onerror = function () { if (source === opening) drop(); };
    opening.onmessage = function (message) {
      if (source !== opening) return;
      var msg;
      try { msg = JSON.parse(message.data); } catch (e) { return; }
      if (!msg || typeof msg.event !== 'string' || !Array.isArray(msg.to)) return;
      msg.to.forEach(function (document) {
        if (pages[document]) tell(document, { type: 'event', event: msg.event, payload: msg.payload });
      });
    };
  }
  // Pages that missed their pings are dropped here and on the host.
  function ping() {
    var gone = [];
    for (var document in pages) {
      var page = pages[document];
      if (page.missed >= __MISSES__) {
        delete pages[document];
        gone.push({ document: document, seq: page.seq });
      } else {
        page.missed += 1;
        tell(document, { type: 'ping' });
      }
    }
    // Only while the stream is open: once it broke the port may be another program's, and the
    // report carries the token (the host's side starts empty when it opens again anyway).
    if (gone.length === 0 || !open) return;
    try {
      fetch('/__kivo/listen', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': token },
        body: JSON.stringify({ hub: hub, gone: gone })
      }).catch(function () {});
    } catch (e) {}
  }
  // A page the run has just served shows the run was there a moment ago; any other (one back from
  // the browser's page cache, one joining a hub a page took over) proves the run first and then
  // says "resume".
  function join(document, pageToken, fresh) {
    var known = pages[document];
    pages[document] = { missed: 0, seq: known ? known.seq : 0 };
    if (token === null) token = pageToken;
    if (!pinging) pinging = setInterval(ping, __PING_MS__);
    if (!source && !timer && fresh === true) connect();
    else if (open) attached(document);
  }
  function alive(document, seq) {
    var page = pages[document];
    if (!page && token === null) return;
    if (!page) { join(document, token, false); page = pages[document]; }
    page.missed = 0;
    if (typeof seq === 'number' && seq > page.seq) page.seq = seq;
  }
  function resume(document) {
    if (!pages[document] || source || timer) return;
    timer = setTimeout(function () { timer = null; if (!source) connect(); }, pause);
  }
  // A page's message to the hub: {type, document, ...}.
  return function receive(msg) {
    if (msg.type === 'join' && typeof msg.token === 'string') join(msg.document, msg.token, msg.fresh === true);
    else if (msg.type === 'alive') alive(msg.document, msg.seq);
    else if (msg.type === 'leave') delete pages[msg.document];
    else if (msg.type === 'resume') resume(msg.document);
    else if (msg.type === 'drop' && pages[msg.document]) drop();
  };
}
