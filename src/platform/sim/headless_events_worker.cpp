#include "platform/sim/headless_events_worker.hpp"

namespace kivo::platform::sim {
namespace {

// The stream is opened with the first page that joins and stays while any page holds a port (the
// browser ends the worker with its last page). The browser reconnects it by itself; a stream the
// host ended for good (an answer that is not a stream) is opened again after a pause that doubles
// up to 30 s. Each time it opens, the host's side starts with no pages, so every page reports again.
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
function attached(port) {
  port.postMessage({ type: 'attached', hub: hub });
}
function connect() {
  source = new EventSource('/__kivo/events?hub=' + hub + '&token=' + encodeURIComponent(token));
  source.onopen = function () {
    open = true;
    pause = 0;
    for (var document in pages) attached(pages[document]);
  };
  source.onerror = function () {
    open = false;
    if (source.readyState !== 2) return;
    source = null;
    pause = Math.min(pause ? pause * 2 : 1000, 30000);
    setTimeout(function () { if (!source) connect(); }, pause);
  };
  source.onmessage = function (message) {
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
      if (!source) connect();
      else if (open) attached(port);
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
