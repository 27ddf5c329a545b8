#pragma once
// The operations of POST /__kivo/sim that drive the simulated desktop (documented in
// docs/headless.md).
#include "platform/sim/headless_host.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace kivo::platform::sim {

void add_desktop_sim_ops(HeadlessHost& host, SimDesktop& desktop);
// Other applications' Accessibility trees and the window list (headless_sim_ax_ops.cpp); added by
// add_desktop_sim_ops.
void add_accessibility_sim_ops(HeadlessHost& host, SimDesktop& desktop);

}  // namespace kivo::platform::sim
