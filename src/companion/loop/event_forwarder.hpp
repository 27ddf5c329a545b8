#pragma once
// Carries what the activity loop leaves in the pet mailbox to the main thread: moves the pet
// window, sets its click-through, opens the panel or the quick menu, plays touches, and emits the
// pet events in their fixed order.
#include <memory>

#include "app/app_handle.hpp"
#include "companion/loop_hooks.hpp"
#include "companion/pet_outbox.hpp"

namespace kivo::companion_activity {

// One drain, on the main thread.
void drain_pet_mailbox(lib::AppHandle& app, PetOutbox& outbox, MagicLoopHooks& magic);

// The forwarder's body: waits for a wake-up and posts a drain to the main thread unless one is
// already waiting there; returns when the mailbox closes or the main thread is gone.
void forward_events(lib::AppHandle app, std::shared_ptr<PetOutbox> outbox, std::shared_ptr<MagicLoopHooks> magic);

}  // namespace kivo::companion_activity
