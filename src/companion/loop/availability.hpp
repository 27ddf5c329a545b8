#pragma once
// Whether the companion may watch the user right now: not while the panel is shown or focused,
// the pet is off screen or (on a refresh) this program is in front; never while secure input is
// on or the answer cannot be had.
#include "app/app_handle.hpp"
#include "companion/loop_hooks.hpp"

namespace kivo::companion_activity {

// Without refresh only atomics and the secure-input state are read, on the calling thread. With
// refresh the window facts are recomputed on the main thread (and stored in the atomics).
Availability availability(lib::AppHandle& app, const PetOutbox& stop, bool refresh);

}  // namespace kivo::companion_activity
