/*
 * Builds the reader and detector over one set of platform services, and gives the detector and the
 * geometry observer the same composer state to share.
 */
#include "perch/perch_probes.hpp"

#include "perch/window_classifiers.hpp"

namespace kivo::window_perch {

PerchProbes::PerchProbes(const platform::Platform& p)
    : services_{p.accessibility, p.workspace, p.input, p.keyboard, p.process.pid()},
      reader_(services_),
      detector_(services_, state_),
      observer_(p.accessibility, state_.composer) {}

bool PerchProbes::pet_unoccluded_at(double x, double y) const {
  return is_pet_unoccluded_at_point(services_.workspace, services_.own_pid, x, y);
}

}  // namespace kivo::window_perch
