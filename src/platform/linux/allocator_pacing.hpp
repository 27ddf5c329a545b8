#pragma once
// WebKit's allocator hands freed pages back to the system from a thread that wakes ten times a
// second for as long as anything allocates; pages that handle a few events a second keep it awake
// all day. Once a second returns the same memory a little later for a tenth of the wake-ups.

namespace kivo::platform::linux_desktop {

inline constexpr double kScavengerPeriodMs = 1000.0;

// Lengthens the period in this process when the allocator exposes it with a plausible value;
// true when it did. Call before the first page loads.
bool slow_down_allocator_scavenger();

}  // namespace kivo::platform::linux_desktop
