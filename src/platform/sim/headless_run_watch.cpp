/*
 * Hands out the run-watching script, which `page_scripts` holds as a constant.
 */
#include "platform/sim/headless_run_watch.hpp"

#include "platform/page_scripts.hpp"

namespace kivo::platform::sim {

std::string_view run_watch_script() { return page_scripts::kHeadlessRunWatch; }

}  // namespace kivo::platform::sim
