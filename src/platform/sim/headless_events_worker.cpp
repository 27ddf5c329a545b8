#include "platform/sim/headless_events_worker.hpp"

#include <string>

#include "platform/sim/headless_events_hub.hpp"

namespace kivo::platform::sim {
namespace {

// The hub stays while any page holds a port (the browser ends the worker with its last page). Each
// page's port is the way to it; a page that answers from another port (it came back) is reached there.
constexpr std::string_view kGlue = R"JS(
var ports = Object.create(null);
var toHub = eventsHub(function (document, message) {
  var port = ports[document];
  if (port) port.postMessage(message);
});
self.onconnect = function (connection) {
  var port = connection.ports[0];
  port.onmessage = function (message) {
    var msg = message.data;
    if (!msg || typeof msg.document !== 'string') return;
    if ((msg.type === 'join' && typeof msg.token === 'string') || msg.type === 'alive') {
      ports[msg.document] = port;
    } else if (ports[msg.document] !== port) {
      return;  // only the page's own port may take it out or speak for its stream
    } else if (msg.type === 'leave') {
      delete ports[msg.document];
    }
    toHub(msg);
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
