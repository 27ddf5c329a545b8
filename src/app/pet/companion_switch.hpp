#pragma once
// The companion switch (companion-enabled.json, the activity, the typing sounds and the tray
// entry) and the interface locale of the native texts.
#include <string_view>

#include "shell/app_handle.hpp"
#include "support/result.hpp"

namespace kivo::lib {

inline constexpr std::string_view kCompanionEnabledChanged = "kivo://companion-enabled-changed";

// The effective state, or the reason the change could not be stored. Switching off stops the
// companion before the file is written; whatever happens, the tray entry and the event show the
// state the program is in.
support::Result<bool> apply_companion_enabled_internal(AppHandle& app, bool enabled);

// English exactly for "en"; relabels the tray.
void set_app_locale(AppHandle& app, std::string_view locale);

}  // namespace kivo::lib
