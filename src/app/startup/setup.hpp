#pragma once
// The setup step, run once on the main thread after the declared windows exist. Its later steps
// (stored files, docking, shortcuts, tray, background tasks) arrive with their subsystems.
#include <memory>

#include "shell/app_handle.hpp"
#include "app_config/app_context.hpp"
#include "companion/pet_outbox.hpp"
#include "platform/tray.hpp"
#include "support/result.hpp"

namespace kivo::lib {

// `tray_icon`: the default application icon, shown by the tray (none: the tray has no image).
support::Status<> run_setup(AppHandle& app, const std::shared_ptr<companion_activity::PetOutbox>& outbox,
                            bool launched_from_autostart, const platform::TrayIcon& tray_icon = {});

// The tray's picture from the configuration's default icon.
platform::TrayIcon tray_icon_of(const app_config::AppContext& context);

}  // namespace kivo::lib
