#include "platform/sim/headless_events_worker.hpp"

#include <string>

#include "platform/page_scripts.hpp"
#include "platform/sim/headless_events_hub.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {

std::string_view events_worker_script() {
  static const std::string script = [] {
    std::string js(page_scripts::kHeadlessEventsWorker);
    support::replace_all(js, "__EVENTS_HUB__", events_hub_script());
    return js;
  }();
  return script;
}

std::string_view events_worker_policy() { return "default-src 'none'; connect-src 'self'; frame-ancestors 'none'"; }

}  // namespace kivo::platform::sim
