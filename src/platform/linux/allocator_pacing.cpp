#include "platform/linux/allocator_pacing.hpp"

#include <dlfcn.h>
#include <malloc.h>

namespace kivo::platform::linux_desktop {

bool slow_down_allocator_scavenger() {
  // A tuning variable of the allocator's, a double in milliseconds; a library whose symbol means
  // something else (a value out of range) is left alone.
  auto* period = static_cast<double*>(::dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  if (!period || !(*period >= 1.0 && *period < kScavengerPeriodMs)) return false;
  *period = kScavengerPeriodMs;
  return true;
}

bool give_large_blocks_own_mappings() { return ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes) == 1; }

}  // namespace kivo::platform::linux_desktop
