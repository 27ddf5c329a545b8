// The page's event listeners, in the headless bootstrap and the desktop's internals alike: the
// names the page listens to go to the program as one report per turn (numbered, with the page's
// document id), and the events it sends are handed to the listeners.
//
// A fragment of headless-bootstrap.js and desktop-internals.js (their __LISTENERS__), in their
// function.
/* global __MAX_NAME__, __MAX_EVENTS__ -- the bounds of a report the program takes */
/* global sendReport -- headless-bootstrap.js or desktop-internals.js: sends a report */
/* exported documentId, reportSeq, report, addListener, deliverEvent */
var listeners = Object.create(null);
var nextListenerId = 1;
var documentId = (function () {
  var bytes = new Uint8Array(16);
  window.crypto.getRandomValues(bytes);
  return Array.prototype.map.call(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join('');
})();
var reportSeq = 0;
var reportQueued = null;
var reportLatest = Promise.resolve();
function listenable(event) {
  return event.length <= __MAX_NAME__ && /^[A-Za-z0-9\-\/:_]+$/.test(event);
}
function report() {
  if (reportQueued) return reportQueued;
  reportQueued = Promise.resolve().then(function () {
    reportQueued = null;
    var events = Object.keys(listeners).filter(listenable).slice(0, __MAX_EVENTS__);
    reportSeq += 1;
    return sendReport({ document: documentId, seq: reportSeq, events: events });
  }).then(function () {}, function () { /* the native side refused: nothing to deliver then */ });
  reportLatest = reportQueued;
  return reportQueued;
}
function reportSettled() { return reportLatest; }
function addListener(event, fn) {
  event = String(event);
  var id = nextListenerId++;
  var first = !listeners[event];
  if (first) listeners[event] = Object.create(null);
  listeners[event][id] = fn;
  return (first ? report() : reportSettled()).then(function () {
    return function () {
      var handlers = listeners[event];
      if (!handlers || !handlers[id]) return;
      delete handlers[id];
      if (Object.keys(handlers).length === 0) {
        delete listeners[event];
        report();
      }
    };
  });
}
function deliverEvent(event, payload) {
  var handlers = listeners[event];
  if (!handlers) return;
  Object.keys(handlers).forEach(function (id) {
    var fn = handlers[id];
    if (!fn) return;
    try { fn({ event: event, payload: payload }); } catch (e) { /* a page handler failed */ }
  });
}
