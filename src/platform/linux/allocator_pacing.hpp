#pragma once
// WebKit's allocator hands freed pages back to the system from a thread that wakes ten times a
// second for as long as anything allocates; pages that handle a few events a second keep it awake
// all day. Once a second returns the same memory a little later for a tenth of the wake-ups.
// The C allocator, which holds the decoded images, has the opposite fault: it keeps freed large
// blocks.

namespace kivo::platform::linux_desktop {

inline constexpr double kScavengerPeriodMs = 1000.0;

// Lengthens the period in this process when the allocator exposes it with a plausible value;
// true when it did. Call before the first page loads.
bool slow_down_allocator_scavenger();

inline constexpr int kOwnMappingBytes = 1 << 20;

// Gives every C allocation of a megabyte or more a mapping of its own, returned when it is freed.
// Otherwise glibc raises its threshold past the first such block freed, later ones (decoded sprite
// sheets, 2 to 22 MB) go in the heap, and a freed one between live blocks stays resident. True
// when the allocator took the setting.
bool give_large_blocks_own_mappings();

}  // namespace kivo::platform::linux_desktop
