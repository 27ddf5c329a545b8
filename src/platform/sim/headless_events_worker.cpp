#include "platform/sim/headless_events_worker.hpp"

#include <string>

#include "platform/sim/headless_events_hub.hpp"

namespace kivo::platform::sim {
namespace {

// The hub stays while any page holds a port (the browser ends the worker with its last page). Each
// page's port is the way to it; a page that answers from another port (it came back) is reached there.
constexpr std::string_view kGlue = R"JS(
var ports = Object.create(null);
var hub = eventsHub(function (document, message) {
  var port = ports[document];
  if (port) port.postMessage(message);
});
self.onconnect = function (connection) {
  var port = connection.ports[0];
  port.onmessage = function (message) {
    var msg = message.data;
    if (!msg || typeof msg.document !== 'string') return;
    if (msg.type === 'join' && typeof msg.token === 'string') {
      ports[msg.document] = port;
      hub.join(msg.document, msg.token, msg.fresh === true);
    } else if (msg.type === 'alive') {
      ports[msg.document] = port;
      hub.alive(msg.document, msg.seq);
    } else if (msg.type === 'leave' && ports[msg.document] === port) {
      delete ports[msg.document];
      hub.leave(msg.document);
    } else if (msg.type === 'resume' && ports[msg.document] === port) {
      hub.resume(msg.document);
    } else if (msg.type === 'drop' && ports[msg.document] === port) {
      hub.drop(msg.document);
    }
  };
};
)JS";

}  // namespace

std::string_view events_worker_script() {
  static const std::string script = "'use strict';\n" + std::string(events_hub_script()) + std::string(kGlue);
  return script;
}

std::string_view events_worker_policy() { return "default-src 'none'; connect-src 'self'; frame-ancestors 'none'"; }

}  // namespace kivo::platform::sim
