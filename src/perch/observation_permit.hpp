#pragma once
// Probe permits. A call into another application can block for as long as that application is
// busy, so every perch probe runs under a ticket bound to the activity's interrupt generation and a
// deadline: the work does not start when the ticket is stale or late, every reader asks may_probe()
// before each system call and gives up once the answer is no, and a result that comes back late or
// after an interrupt is thrown away. Code outside any permit (the magic optimizer's worker) is not
// limited.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "support/clock.hpp"

namespace kivo::window_perch {

namespace detail {
struct PermitSlot;
}

using GenerationCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

class ObservationPermit {
 public:
  ObservationPermit(GenerationCounter generation, std::uint64_t issued)
      : generation_(std::move(generation)), issued_(issued) {}
  // A permit for the counter's current value.
  static ObservationPermit issue(GenerationCounter generation);

  std::uint64_t issued() const { return issued_; }
  // The counter still has the value the permit was issued for.
  bool current() const { return generation_->load(std::memory_order_acquire) == issued_; }
  // Current and the clock is still before the deadline.
  bool valid(const support::Clock& clock, support::Instant deadline) const {
    return current() && clock.now() < deadline;
  }

  // Runs work with this permit installed for the thread's readers; the result only when the
  // permit is still valid afterwards. A permit that is already stale or late never runs the work.
  template <class Work>
  auto probe(const support::Clock& clock, support::Instant deadline, Work&& work) const
      -> std::optional<std::invoke_result_t<Work&>> {
    if (!valid(clock, deadline)) return std::nullopt;
    std::optional<std::invoke_result_t<Work&>> result;
    {
      Installed installed(*this, clock, deadline);
      result.emplace(work());
    }
    if (!valid(clock, deadline)) return std::nullopt;
    return result;
  }

 private:
  // Puts a copy of the permit in the thread's slot and restores what was there on the way out,
  // also when the work throws.
  class Installed {
   public:
    Installed(const ObservationPermit& permit, const support::Clock& clock, support::Instant deadline);
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

   private:
    std::unique_ptr<detail::PermitSlot> previous_;
  };

  GenerationCounter generation_;
  std::uint64_t issued_;
};

// True on a thread without a permit; otherwise whether the installed permit is still valid.
bool may_probe();

}  // namespace kivo::window_perch
