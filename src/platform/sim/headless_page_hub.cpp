/*
 * Assembles the page's hub script: the events hub text first, then the page's part with its ping
 * interval written in milliseconds.
 */
#include "platform/sim/headless_page_hub.hpp"

#include "platform/page_scripts.hpp"
#include "platform/sim/headless_events_hub.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {

std::string page_hub_script() {
  std::string js(page_scripts::kHeadlessPageHub);
  support::replace_all(js, "__PING_MS__", std::to_string(std::chrono::milliseconds(kHubPingEvery).count()));
  return std::string(events_hub_script()) + js;
}

}  // namespace kivo::platform::sim
