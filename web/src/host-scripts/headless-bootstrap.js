// The headless host's bootstrap, put into every page it serves: window.__KIVO_INTERNALS__ over the
// host's loopback endpoints. Invoke and emit are POSTs; the event stream opens with the first
// listener and carries the events the page reports listening to. The pages of a browser share one
// stream held by a shared worker (a hub, named in each report): Chromium holds at most six
// connections per host, and a stream per tab would stall every call from the sixth tab on. Without
// shared workers one page runs the hub for the others (headless-page-hub.js); only a browser
// without that either gives a page a stream of its own, named by its document id. A stream that
// reconnects starts empty on the host, so the page reports again.
//
// The host (headless_bootstrap.cpp) puts the fragments in at their placeholders, all in this
// function's scope, and fills in the run's values.
/* global __TOKEN__, __LABEL__, __WORKER__ -- the run's values */
/* global __SEAL__, __LISTENERS__, __RUN_WATCH__, __HUB__, __KEEPING__ -- the fragments */
/* global sealBody, sealedType, runKeyed -- headless-seal.js */
/* global hexOf -- headless-events-hub.js */
/* global documentId, report, addListener, deliverEvent -- page-listens.js */
/* global runOver, runOverFailure, onRunProven, onRunOver, checkRun, runLost, refuseForeignWorkers, foreignWorker -- headless-run-watch.js */
/* global nextPause -- headless-events-hub.js */
/* global hubLink:writable, followHub, attachRelay, eventsRefused, eventsTrouble, hubAlive -- headless-page-hub.js */
/* global kept, keepaliveRoom:writable, keepingTrouble, readKeptCustomArt, keepCustomArt -- headless-keeping.js */
(function () {
  if (window.__KIVO_INTERNALS__) return;
  var token = __TOKEN__;
  var label = __LABEL__;
  var source = null;
  var opened = null;
  var hub = null;
  var streamUp = false;  // the page's stream (the hub's or its own) is open
__SEAL__
  // Once the run is taken as over, a call still waiting gets no answer (the run closed its
  // connection, or the port is another program's): it ends at once, and the browser drops it. So
  // does one whose connection ended unanswered (the run stopped before the page heard of it).
  var waitingCalls = [];
  // A call goes sealed (headless-seal.js). One of up to 16 KiB goes as keepalive while the storage
  // writes keep most of the allowance (see below): one made just before the tab closes (a
  // preferences save with its roles) still reaches the program.
  function post(path, body) {
    if (runOver()) return Promise.reject(runOverFailure('not-sent'));
    var sealed = sealBody(path, JSON.stringify(body));
    var bytes = sealed.length;
    var keepalive = path === '/__kivo/invoke' && bytes <= 16384 && keepaliveRoom - bytes >= 40000;
    if (keepalive) keepaliveRoom -= bytes;
    var settled = function () { if (keepalive) { keepaliveRoom += bytes; keepalive = false; } };
    var abort = typeof AbortController === 'function' ? new AbortController() : null;
    return new Promise(function (resolve, reject) {
      var end = function () {
        settled();
        reject(runOverFailure('no-answer'));
        if (abort) abort.abort();
      };
      var answered = function () {
        var at = waitingCalls.indexOf(end);
        if (at >= 0) waitingCalls.splice(at, 1);
      };
      waitingCalls.push(end);
      fetch(path, {
        method: 'POST',
        keepalive: keepalive,
        signal: abort ? abort.signal : undefined,
        headers: { 'Content-Type': sealedType, 'X-Kivo-Token': token },
        body: sealed
      }).then(function (response) {
        settled();
        return response.json().catch(function () { throw 'HTTP ' + response.status; });
      }, function () { settled(); throw runOverFailure('no-answer'); }).then(function (value) {
        answered();
        resolve(value);
      }, function (error) {
        answered();
        reject(error);
      });
    });
  }
  // eslint-disable-next-line no-unused-vars -- page-listens.js sends its reports so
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
  // eslint-disable-next-line no-unused-vars -- headless-run-watch.js drops the stream of a port that is not the run's
  function dropStream() {
    if (hubLink) hubLink({ type: 'drop', document: documentId });
    else if (source) { source.close(); source = null; streamUp = false; }
  }
  onRunOver(function () { waitingCalls.splice(0).forEach(function (end) { end(); }); });
  onRunProven(function () {
    resumeStream();
    if (opened && streamUp) report();
  });
  function attach() {
    if (foreignWorker()) return Promise.reject(runOverFailure('not-sent'));
    if (!opened) opened = attachShared().catch(attachRelay).catch(attachOwn);
    return opened;
  }
  // A shared worker is one per address and name: a page of another program, at this origin while
  // the run did not answer here, could have started one at the worker's address and kept it
  // running. The name only the run's pages can make joins the run's own.
  function workerName() {
    return 'kivo-events-' + hexOf(runKeyed('kivo-events-worker')).slice(0, 32);
  }
  function attachShared() {
    return new Promise(function (resolve, reject) {
      if (typeof SharedWorker !== 'function') return reject();
      var worker;
      try { worker = new SharedWorker(__WORKER__, workerName()); } catch (e) { return reject(e); }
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
  refuseForeignWorkers(typeof navigator === 'object' ? navigator : null);
  // Every page watches the run's stream from the start, listeners or not: it must know at once
  // when the run is over.
  if (!foreignWorker()) attach();
})();