#pragma once
// The tray icon's picture as a PNG file the tray host loads by name from the icon folder. The
// folder is kept like the rest of the cache: only where it is the user's own.
#include <filesystem>

#include "platform/tray.hpp"
#include "support/result.hpp"

namespace kivo::platform::linux_desktop {

// The name the indicator gives for the kept picture (<dir>/kivo-tray.png).
inline constexpr const char* kKeptTrayIconName = "kivo-tray";

// Whether the picture has the size its pixels say (at most 1024 x 1024, 4 bytes a pixel).
bool tray_icon_fits(const TrayIcon& icon);

// Writes the icon (which fits) as <dir>/kivo-tray.png: the folder and the cache folder it lies in
// are made or checked as the user's own (tightened when left open to others), and the file is written fresh and renamed into place, so a link planted at its name is
// replaced, never followed. A failure (no folder, one that is not the user's own or cannot be
// made, a full disk) says why and leaves nothing behind.
support::Status<> keep_tray_icon(const std::filesystem::path& dir, const TrayIcon& icon);

}  // namespace kivo::platform::linux_desktop
