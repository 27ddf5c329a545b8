// A page's side of the events hub: joining it (the shared worker's, or one a page runs without
// shared workers), hearing its messages, and telling the page when the host refuses its reports.
//
// A fragment of headless-bootstrap.js (its __HUB__, after headless-events-hub.js), in the
// bootstrap's function.
/* global __PING_MS__ -- the time between two of the hub's pings */
// eslint-disable-next-line no-unused-vars -- streamUp is read by the bootstrap
/* global token, label, hub:writable, streamUp:writable -- headless-bootstrap.js */
/* global runKey, sealBody, sealedType, sealedExtra, sealKeysOf, hmac, asciiBytes, applyKeystream -- headless-seal.js */
/* exported openSealed */
/* global documentId, report, reportSeq:writable, deliverEvent -- page-listens.js */
/* global nextPause, eventsHub -- headless-events-hub.js */
/* global runOver, checkRun, runLost -- headless-run-watch.js */
/* exported hubLink, eventsRefused, eventsTrouble, hubAlive, followHub, attachRelay */
var hubLink = null;
var eventsRefusal = null;
var refusedPause = 0;
var refusedTimer = null;
// The text sealed for `path` in `sealed` (a Uint8Array), or null when it does not open under the
// run's keys (another run's, another path's, cut short or changed). The channels between the run's
// tabs carry such bytes: this one's, and the page storage's (headless-page-view.js).
function openSealed(path, sealed) {
  if (!(sealed instanceof Uint8Array) || sealed.length < sealedExtra) return null;
  var end = sealed.length - 32;
  var keys = sealKeysOf();
  var tag = hmac(keys.mac, [asciiBytes(path), new Uint8Array(1), sealed.subarray(0, end)]);
  var differ = 0;
  for (var i = 0; i < 32; i++) differ |= tag[i] ^ sealed[end + i];
  if (differ) return null;
  var data = sealed.slice(0, end);
  applyKeystream(keys.encrypt, data, 16, end);
  var text = '';
  for (i = 16; i < end; i++) text += String.fromCharCode(data[i]);
  try { return decodeURIComponent(escape(text)); } catch (e) { return null; }
}
// The route the relay's channel messages are sealed for: no request carries it, so none of them
// opens as a request's body, nor a request's body as one of them.
var channelRoute = 'kivo-events-hub';
// The host refused this page's report (a full hub, say) or took it (null): said in the console
// and by the event "kivo:events", so the page can say it gets no events. A refused page asks
// again after a pause (1 s doubling up to 30 s): a place may have been freed since.
function eventsRefused(reason) {
  var now = reason == null ? null : String(reason);
  if (now === null) refusedPause = 0;
  else if (!refusedTimer) {
    refusedPause = nextPause(refusedPause);
    refusedTimer = setTimeout(function () { refusedTimer = null; report(); }, refusedPause);
  }
  if (now === eventsRefusal) return;
  eventsRefusal = now;
  if (now !== null) { try { console.error('KivoTovli: this page gets no events: ' + now); } catch (e) {} }
  try { window.dispatchEvent(new Event('kivo:events')); } catch (e) {}
}
function eventsTrouble() { return eventsRefusal; }
// After each report: the hub knows the page is there, and up to which report.
function hubAlive(seq) {
  if (hubLink) hubLink({ type: 'alive', document: documentId, seq: seq });
}
// `post` hands a message to the hub; the answer is `heard(message)`. Every message carries the
// token (the hub hears no other), and the join the run's key too (the hub proves the run with it
// before it opens a stream).
function followHub(post, resolve, joinNow) {
  var send = function (msg) { msg.token = token; post(msg); };
  hubLink = send;
  function join() {
    streamUp = false;
    send({ type: 'join', key: runKey, document: documentId });
  }
  if (joinNow !== false) join();
  // The page goes away (or into the back-forward cache): the hub stops carrying its events. Only
  // the hub the page follows now (not a worker that failed before the relay took its place). The
  // goodbye report goes sealed, as every report: it may be on its way as the run stops.
  window.addEventListener('pagehide', function () {
    if (hubLink !== send) return;
    send({ type: 'leave', document: documentId });
    if (hub === null || runOver()) return;
    reportSeq += 1;
    try {
      fetch('/__kivo/listen', {
        method: 'POST', keepalive: true,
        headers: { 'Content-Type': sealedType, 'X-Kivo-Token': token },
        body: sealBody('/__kivo/listen', JSON.stringify({ document: documentId, seq: reportSeq, events: [], hub: hub, window: label }))
      }).catch(function () {});
    } catch (e) {}
  });
  window.addEventListener('pageshow', function (e) { if (e.persisted && hubLink === send) { join(); checkRun(); } });
  return { join: join, heard: function (msg) {
    if (!msg) return;
    if (msg.type === 'event' && typeof msg.event === 'string') {
      deliverEvent(msg.event, msg.payload);
    } else if (msg.type === 'ping') {
      send({ type: 'alive', document: documentId, seq: reportSeq });
    } else if (msg.type === 'attached' && typeof msg.hub === 'string') {
      var again = hub !== null;
      hub = msg.hub;
      streamUp = true;
      if (again) report(); else resolve();
      checkRun();
    } else if (msg.type === 'lost') {
      streamUp = false;
      runLost();
    } else if (msg.type === 'down') {
      streamUp = false;
      checkRun();
    }
  } };
}
// No shared workers: the page that holds the lock runs the hub; the others reach it over the
// channel ({hub: message} to it, {to: document, message} from it). Every page of the origin hears
// the channel, a page of whoever held the port meanwhile too: what goes on it is sealed under the
// run's keys, and what does not open so is not heard. A page that finds the lock free runs the hub
// from the start; one that takes it over later (its holder went) proves the run (and so does the
// hub) before the new hub opens a stream.
function attachRelay() {
  return new Promise(function (resolve, reject) {
    if (typeof BroadcastChannel !== 'function' || !navigator.locks || typeof navigator.locks.request !== 'function') return reject();
    var channel;
    try { channel = new BroadcastChannel('kivo-events-hub'); } catch (e) { return reject(e); }
    var tell = function (data) { channel.postMessage(sealBody(channelRoute, JSON.stringify(data))); };
    var running = null;  // the hub's receiver, on the page that holds the lock
    var page = followHub(function (msg) {
      if (running) running(msg); else tell({ hub: msg });
    }, resolve, false);
    channel.onmessage = function (message) {
      var data = null;
      try { data = JSON.parse(openSealed(channelRoute, message.data)); } catch (e) {}
      if (!data) return;
      if (data.hub && typeof data.hub.document === 'string') { if (running) running(data.hub); }
      else if (data.to === documentId) page.heard(data.message);
      else if (data.newHub && data.newHub !== hub) page.join();
    };
    function runHub(fresh) {
      running = eventsHub(function (document, message) {
        if (document === documentId) page.heard(message);
        else tell({ to: document, message: message });
      });
      page.join();
      if (!fresh) checkRun();
      // Every page joins the new hub; one that missed the word (or its hub) hears it again.
      tell({ newHub: true });
      setInterval(function () { if (hub !== null) tell({ newHub: hub }); }, __PING_MS__);
      return new Promise(function () {});  // held while the page lives
    }
    navigator.locks.request('kivo-events-hub', { ifAvailable: true }, function (lock) {
      if (lock) return runHub(true);
      page.join();
      navigator.locks.request('kivo-events-hub', function () { return runHub(false); }).catch(function () {});
    }).catch(function () {});
  });
}
