#pragma once
// The setup step, run once on the main thread after the declared windows exist. Its later steps
// (stored files, docking, shortcuts, tray, background tasks) arrive with their subsystems.
#include <memory>

#include "app/app_handle.hpp"
#include "companion/pet_outbox.hpp"
#include "support/result.hpp"

namespace kivo::lib {

support::Status<> run_setup(AppHandle& app, const std::shared_ptr<companion_activity::PetOutbox>& outbox,
                            bool launched_from_autostart);

}  // namespace kivo::lib
