#pragma once
// Whether the companion may watch the user right now: not while the panel is shown or focused,
// the pet is off screen or (on a refresh) this program is in front; never while secure input is
// on or the answer cannot be had.
#include <atomic>
#include <memory>

#include "shell/app_handle.hpp"
#include "companion/loop_hooks.hpp"
#include "companion/pet_outbox.hpp"

namespace kivo::companion_activity {

class AvailabilityCheck {
 public:
  // Without refresh only atomics and the secure-input state are read, on the calling thread. With
  // refresh the window facts are recomputed on the main thread and stored in the atomics; the
  // tick never waits for that (a busy main loop would stall it): it answers from the newest facts
  // and asks for the next ones, one request at a time. On the main thread itself the facts are
  // recomputed at once. With `drain` the refresh rides with the next drain of that mailbox (the
  // slow tick's sample is about to be drained anyway) instead of taking a main-loop turn of its
  // own; a refresh still waiting there when the next one is asked for goes on its own.
  Availability check(lib::AppHandle& app, bool refresh, PetOutbox* drain = nullptr);

 private:
  struct Facts {
    std::atomic<bool> requested{false};
    std::atomic<bool> kivo_frontmost{false};
  };
  bool request_refresh(lib::AppHandle& app, PetOutbox* drain);

  std::shared_ptr<Facts> facts_ = std::make_shared<Facts>();
};

}  // namespace kivo::companion_activity
