/*
 * Assembles the shared worker's script once, on first use, and supplies the policy text for it;
 * the returned view stays valid because the string is static.
 */
#include "platform/sim/headless_events_worker.hpp"

#include <string>

#include "platform/page_scripts.hpp"
#include "platform/sim/headless_events_hub.hpp"
#include "platform/sim/headless_run_proof.hpp"
#include "support/json_writer.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {

std::string_view events_worker_script() {
  static const std::string script = [] {
    std::string js(page_scripts::kHeadlessEventsWorker);
    support::replace_all(js, "__SEAL__", page_scripts::kHeadlessSeal);
    // This text arrives with its ping placeholders already filled.
    support::replace_all(js, "__EVENTS_HUB__", events_hub_script());
    // The key comes with the first page that joins.
    support::replace_all(js, "__RUN_KEY__", "null");
    std::string label;
    // Quoting turns the label into a complete string literal, so the template needs no quotes
    // around the placeholder.
    json::append_quoted(label, kRunProofLabel);
    support::replace_all(js, "__RUN_LABEL__", label);
    return js;
  }();
  return script;
}

std::string_view events_worker_policy() { return "default-src 'none'; connect-src 'self'; frame-ancestors 'none'"; }

}  // namespace kivo::platform::sim
