// A page's side of the events hub: joining it (the shared worker's, or one a page runs without
// shared workers), hearing its messages, and telling the page when the host refuses its reports.
//
// A fragment of headless-bootstrap.js (its __HUB__, after headless-events-hub.js), in the
// bootstrap's function.
/* global __PING_MS__ -- the time between two of the hub's pings */
// eslint-disable-next-line no-unused-vars -- streamUp is read by the bootstrap
/* global token, label, hub:writable, streamUp:writable -- headless-bootstrap.js */
/* global documentId, report, reportSeq:writable, deliverEvent -- page-listens.js */
/* global nextPause, eventsHub -- headless-events-hub.js */
/* global runOver, checkRun, runLost -- headless-run-watch.js */
/* exported hubLink, eventsRefused, eventsTrouble, hubAlive, followHub, attachRelay */
var hubLink = null;
var eventsRefusal = null;
var refusedPause = 0;
var refusedTimer = null;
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
// `post` hands a message to the hub; the answer is `heard(message)`. Only the page's first join
// is fresh from the run: any later one (back from the page cache, to a hub another page took
// over) opens no stream before the run proved itself.
function followHub(post, resolve, joinNow) {
  hubLink = post;
  function join(fresh) {
    streamUp = false;
    post({ type: 'join', token: token, document: documentId, fresh: fresh });
  }
  if (joinNow !== false) join(true);
  // The page goes away (or into the back-forward cache): the hub stops carrying its events. Only
  // the hub the page follows now (not a worker that failed before the relay took its place).
  window.addEventListener('pagehide', function () {
    if (hubLink !== post) return;
    post({ type: 'leave', document: documentId });
    if (hub === null || runOver()) return;
    reportSeq += 1;
    try {
      fetch('/__kivo/listen', {
        method: 'POST', keepalive: true,
        headers: { 'Content-Type': 'application/json', 'X-Kivo-Token': token },
        body: JSON.stringify({ document: documentId, seq: reportSeq, events: [], hub: hub, window: label })
      }).catch(function () {});
    } catch (e) {}
  });
  window.addEventListener('pageshow', function (e) { if (e.persisted && hubLink === post) { join(false); checkRun(); } });
  return { join: join, heard: function (msg) {
    if (!msg) return;
    if (msg.type === 'event' && typeof msg.event === 'string') {
      deliverEvent(msg.event, msg.payload);
    } else if (msg.type === 'ping') {
      post({ type: 'alive', document: documentId, seq: reportSeq });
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
// channel ({hub: message} to it, {to: document, message} from it). A page that finds the lock
// free runs the hub from the start; one that takes it over later (its holder went) proves the
// run before the new hub opens a stream.
function attachRelay() {
  return new Promise(function (resolve, reject) {
    if (typeof BroadcastChannel !== 'function' || !navigator.locks || typeof navigator.locks.request !== 'function') return reject();
    var channel;
    try { channel = new BroadcastChannel('kivo-events-hub'); } catch (e) { return reject(e); }
    var running = null;  // the hub's receiver, on the page that holds the lock
    var page = followHub(function (msg) {
      if (running) running(msg); else channel.postMessage({ hub: msg });
    }, resolve, false);
    channel.onmessage = function (message) {
      var data = message.data || {};
      if (data.hub && typeof data.hub.document === 'string') { if (running) running(data.hub); }
      else if (data.to === documentId) page.heard(data.message);
      else if (data.newHub && data.newHub !== hub) page.join(false);
    };
    function runHub(fresh) {
      running = eventsHub(function (document, message) {
        if (document === documentId) page.heard(message);
        else channel.postMessage({ to: document, message: message });
      });
      page.join(fresh);
      if (!fresh) checkRun();
      // Every page joins the new hub; one that missed the word (or its hub) hears it again.
      channel.postMessage({ newHub: true });
      setInterval(function () { if (hub !== null) channel.postMessage({ newHub: hub }); }, __PING_MS__);
      return new Promise(function () {});  // held while the page lives
    }
    navigator.locks.request('kivo-events-hub', { ifAvailable: true }, function (lock) {
      if (lock) return runHub(true);
      page.join(true);
      navigator.locks.request('kivo-events-hub', function () { return runHub(false); }).catch(function () {});
    }).catch(function () {});
  });
}
