#pragma once
// Remembering the application the user came from before a pet or panel interaction, and handing
// focus back to it.
#include <cstdint>
#include <optional>

#include "shell/app_handle.hpp"

namespace kivo::lib {

// Stores in previous_app_pid the frontmost application that is not this program; when this
// program is in front, the companion activity's last seen external process id. Unusable locks are
// skipped.
void record_external_pid_before_pet_interaction(AppHandle& app);

// The application to give focus back to: previous_app_pid, else the companion activity's last
// seen external process id; none when neither is known or readable.
std::optional<std::int32_t> recorded_external_pid(AppHandle& app);

// The pet lets go of the focus: pet_focused is cleared and the application in previous_app_pid
// (else the activity's last external one) is activated.
void hand_focus_back_to_previous_app(AppHandle& app);

// Activates pid ignoring other applications; nothing for a pid of 0 or below or an unknown one.
void activate_app(AppHandle& app, std::optional<std::int32_t> pid);

}  // namespace kivo::lib
