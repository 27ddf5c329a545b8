#pragma once
// Carries what the activity loop leaves in the pet mailbox to the main thread: moves the pet
// window, sets its click-through, opens the panel or the quick menu, plays touches, and emits the
// pet events in their fixed order.
#include <memory>

#include "shell/app_handle.hpp"
#include "companion/loop_hooks.hpp"
#include "companion/pet_outbox.hpp"

namespace kivo::companion_activity {

// One drain, on the main thread.
void drain_pet_mailbox(lib::AppHandle& app, PetOutbox& outbox, MagicLoopHooks& magic);

// Queues a drain on the main thread whenever something lands in the mailbox, one at a time: the
// thread that fills the mailbox queues it, so no thread of its own wakes to carry it, and nothing
// ever waits for a busy main loop. The drain takes whatever the mailbox holds when it runs.
void post_drains_to_main(lib::AppHandle app, const std::shared_ptr<PetOutbox>& outbox,
                         std::shared_ptr<MagicLoopHooks> magic);

}  // namespace kivo::companion_activity
