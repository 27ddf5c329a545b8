#include "platform/sim/headless_events_worker.hpp"

namespace kivo::platform::sim {
namespace {

// The stream is opened with the first page that joins and stays while any page holds a port (the
// browser ends the worker with its last page). A stream that broke is not opened again by the
// browser (it would hand the token to whoever holds the port by then): the pages are told ("lost"
// when it had opened, "down" when it never did), and it is opened again when a page says the run
// proved itself ("resume"), after a pause that doubles up to 30 s while it never opens. A page
// that found another program answering in the run's place has the stream dropped ("drop"). Each
// time it opens, the host's side starts with no pages, so every page reports again.
constexpr std::string_view kScript = R"JS('use strict';
var hub = (function () {
  var bytes = new Uint8Array(16);
  self.crypto.getRandomValues(bytes);
  return Array.prototype.map.call(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join('');
})();
var pages = Object.create(null);
var token = null;
var source = null;
var open = false;
var pause = 0;
var timer = null;
function attached(port) {
  port.postMessage({ type: 'attached', hub: hub });
}
function tell(type) {
  for (var document in pages) pages[document].postMessage({ type: type });
}
function drop() {
  if (!source) return;
  var was = open;
  source.close();
  source = null;
  open = false;
  if (!was) pause = Math.min(pause ? pause * 2 : 1000, 30000);
  tell(was ? 'lost' : 'down');
}
function connect() {
  var opening = new EventSource('/__kivo/events?hub=' + hub + '&token=' + encodeURIComponent(token));
  source = opening;
  opening.onopen = function () {
    if (source !== opening) return;
    open = true;
    pause = 0;
    for (var document in pages) attached(pages[document]);
  };
  opening.onerror = function () { if (source === opening) drop(); };
  opening.onmessage = function (message) {
    if (source !== opening) return;
    var msg;
    try { msg = JSON.parse(message.data); } catch (e) { return; }
    if (!msg || typeof msg.event !== 'string' || !Array.isArray(msg.to)) return;
    msg.to.forEach(function (document) {
      var port = pages[document];
      if (port) port.postMessage({ type: 'event', event: msg.event, payload: msg.payload });
    });
  };
}
self.onconnect = function (connection) {
  var port = connection.ports[0];
  port.onmessage = function (message) {
    var msg = message.data;
    if (!msg || typeof msg.document !== 'string') return;
    if (msg.type === 'join' && typeof msg.token === 'string') {
      pages[msg.document] = port;
      if (token === null) token = msg.token;
      // A page the run has just served shows the run was there a moment ago; one back from the
      // browser's page cache proves the run first (then says "resume").
      if (!source && !timer && msg.fresh === true) connect();
      else if (open) attached(port);
    } else if (msg.type === 'resume' && pages[msg.document] === port) {
      if (source || timer) return;
      timer = setTimeout(function () { timer = null; if (!source) connect(); }, pause);
    } else if (msg.type === 'drop' && pages[msg.document] === port) {
      drop();
    } else if (msg.type === 'leave' && pages[msg.document] === port) {
      delete pages[msg.document];
    }
  };
};
)JS";

}  // namespace

std::string_view events_worker_script() { return kScript; }

std::string_view events_worker_policy() { return "default-src 'none'; connect-src 'self'; frame-ancestors 'none'"; }

}  // namespace kivo::platform::sim
