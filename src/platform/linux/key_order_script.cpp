/*
 * Builds the page scripts for key ordering and does the wrap-around arithmetic on marker ids.
 */
#include "platform/linux/key_order_script.hpp"

#include "platform/page_scripts.hpp"
#include "support/json_writer.hpp"
#include "support/text.hpp"

namespace kivo::platform::linux_desktop {
namespace {

std::string quoted_name() {
  std::string quoted;
  json::append_quoted(quoted, kKeysTakenFunction);
  return quoted;
}

}  // namespace

std::string keys_taken_question() {
  return "(function () { var count = window[" + quoted_name() + "]; return typeof count === 'function' ? count() : null; })()";
}

// Ids stay within 1..kMarkerIds: 65532 gives 65533, and 65533 gives 1, never 0.
unsigned next_marker(unsigned id) { return id % kMarkerIds + 1; }

// The distance forward from awaited to seen must be under half the ring: seen 2, awaited 65533 is
// 2 ahead, so reached; seen 5, awaited 6 gives 65532, so not yet.
bool marker_reached(unsigned seen, unsigned awaited) {
  return (seen + kMarkerIds - awaited) % kMarkerIds < kMarkerIds / 2;
}

std::string key_order_script() {
  std::string js(page_scripts::kDesktopKeyOrder);
  support::replace_all(js, "__IDS__", std::to_string(kMarkerIds));
  support::replace_all(js, "__BASE__", std::to_string(kMarkerBase));
  support::replace_all(js, "__PATIENCE__", std::to_string(kMarkerPatienceTicks));
  support::replace_all(js, "__KEYS_TAKEN__", quoted_name());
  return js;
}

}  // namespace kivo::platform::linux_desktop
