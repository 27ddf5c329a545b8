/*
 * Fills the ping settings into the hub's script text once, on the first call; later calls return a
 * view of the same static string.
 */
#include "platform/sim/headless_events_hub.hpp"

#include <string>

#include "platform/page_scripts.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {

std::string_view events_hub_script() {
  static const std::string script = [] {
    std::string js(page_scripts::kHeadlessEventsHub);
    support::replace_all(js, "__MISSES__", std::to_string(kHubPingsMissed));
    // 10 s becomes 10000.
    support::replace_all(js, "__PING_MS__", std::to_string(std::chrono::milliseconds(kHubPingEvery).count()));
    return js;
  }();
  return script;
}

}  // namespace kivo::platform::sim
