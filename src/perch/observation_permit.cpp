/*
 * Answers each thread's may_probe() from its own innermost permit, so a nested probe with a later
 * deadline is not cut short by the enclosing one until it returns.
 */
#include "perch/observation_permit.hpp"

namespace kivo::window_perch {

namespace detail {
struct PermitSlot {
  ObservationPermit permit;
  // Only the address is kept, so the clock must outlive the Installed guard.
  const support::Clock* clock;
  support::Instant deadline;
};
}  // namespace detail

namespace {
// One level per probe: the Installed guard keeps the level below and puts it back.
thread_local std::unique_ptr<detail::PermitSlot> t_slot;
}  // namespace

ObservationPermit ObservationPermit::issue(GenerationCounter generation) {
  // Read before the move: afterwards generation is an empty pointer.
  const std::uint64_t now = generation->load(std::memory_order_acquire);
  return ObservationPermit(std::move(generation), now);
}

ObservationPermit::Installed::Installed(const ObservationPermit& permit, const support::Clock& clock,
                                        support::Instant deadline)
    : previous_(std::move(t_slot)) {
  t_slot = std::make_unique<detail::PermitSlot>(detail::PermitSlot{permit, &clock, deadline});
}

ObservationPermit::Installed::~Installed() { t_slot = std::move(previous_); }

bool may_probe() {
  const auto* slot = t_slot.get();
  if (!slot) return true;
  return slot->permit.valid(*slot->clock, slot->deadline);
}

}  // namespace kivo::window_perch
