// The hub of a browser's pages: one event stream for all of them, run by the shared worker
// (headless-events-worker.js) or, without one, by a page (headless-page-hub.js). The stream carries
// the token, and so goes only where the run has just proved itself: before each opening the hub
// asks the port for the proof of a challenge of its own (headless-seal.js), whatever a page says (a
// page of whoever holds the port by then may join too). It is opened as the first page joins. A
// stream that broke is not opened again by the browser: the pages are told ("lost" when it had
// opened, "down" when it never did, or the proof failed), and it is opened again when a page of the
// run joins or says the run proved itself ("resume"), after a pause that doubles up to 30 s while
// it never opens. A page that found another program answering in the run's place has the stream
// dropped ("drop"). Each time it opens, the host's side starts with no pages, so every page reports
// again.
//
// The hub takes the token and the run's key from the first page that joins; from then on it hears
// only messages that carry that token, so a page that is not the run's gets nothing from it (no
// hub, no events, no pings) and can neither open, drop nor speak for the stream.
//
// The host fills in the ping's bounds.
/* global __MISSES__, __PING_MS__ -- pings a page may miss, and the time between two */
/* global runKey:writable, askRun, sealBody, sealedType -- headless-seal.js */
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
  var isOpen = false;
  var pause = 0;
  var timer = null;
  var proving = false;
  var pinging = null;
  function attached(document) { tell(document, { type: 'attached', hub: hub }); }
  function tellAll(type) { for (var document in pages) tell(document, { type: type }); }
  function drop() {
    if (!source) return;
    var was = isOpen;
    source.close();
    source = null;
    isOpen = false;
    if (!was) pause = nextPause(pause);
    tellAll(was ? 'lost' : 'down');
  }
  // The run proves itself at the port first; only then does the token go there.
  function open() {
    if (source || proving) return;
    proving = true;
    askRun(function (outcome) {
      proving = false;
      if (source) return;
      if (outcome.why === null) return connect();
      pause = nextPause(pause);
      tellAll('down');
    });
  }
  function schedule() {
    if (source || timer || proving) return;
    if (pause === 0) return open();
    timer = setTimeout(function () { timer = null; open(); }, pause);
  }
  function connect() {
    var opening = new EventSource('/__kivo/events?hub=' + hub + '&token=' + encodeURIComponent(token));
    source = opening;
    opening.onopen = function () {
      if (source !== opening) return;
      isOpen = true;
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
    // report carries the token (the host's side starts empty when it opens again anyway). Sealed,
    // as a page's reports: one on its way at the stop may be sent again to the port's next holder.
    if (gone.length === 0 || !isOpen) return;
    try {
      fetch('/__kivo/listen', {
        method: 'POST',
        headers: { 'Content-Type': sealedType, 'X-Kivo-Token': token },
        body: sealBody('/__kivo/listen', JSON.stringify({ hub: hub, gone: gone }))
      }).catch(function () {});
    } catch (e) {}
  }
  function join(document, pageToken, key) {
    var known = pages[document];
    pages[document] = { missed: 0, seq: known ? known.seq : 0 };
    if (token === null) token = pageToken;
    if (!runKey && typeof key === 'string') runKey = key;
    if (!pinging) pinging = setInterval(ping, __PING_MS__);
    if (isOpen) attached(document);
    else schedule();
  }
  function alive(document, seq) {
    var page = pages[document];
    if (!page) { join(document, token, null); page = pages[document]; }
    page.missed = 0;
    if (typeof seq === 'number' && seq > page.seq) page.seq = seq;
  }
  // A page's message to the hub: {type, document, token, ...}; one without the hub's token is not
  // heard (the first join, with the run's key, gives both).
  function receive(msg) {
    if (!accepts(msg)) return;
    if (msg.type === 'join') join(msg.document, msg.token, msg.key);
    else if (msg.type === 'alive') alive(msg.document, msg.seq);
    else if (msg.type === 'leave') delete pages[msg.document];
    else if (msg.type === 'resume' && pages[msg.document]) schedule();
    else if (msg.type === 'drop' && pages[msg.document]) drop();
  }
  function accepts(msg) {
    return !!msg && typeof msg.document === 'string' && typeof msg.token === 'string' &&
      (token === null ? msg.type === 'join' && typeof msg.key === 'string' : msg.token === token);
  }
  receive.accepts = accepts;
  return receive;
}
