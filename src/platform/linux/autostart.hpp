#pragma once
// Launch at login through an XDG autostart entry whose launch passes "--autostart".
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/services.hpp"

namespace kivo::platform::linux_desktop {

// The Exec value for `program --autostart`, quoted and escaped as desktop entries require;
// an error for a path that cannot be written into one (a newline or control character).
support::Result<std::string> autostart_exec_line(std::string_view program);

// The whole desktop entry.
std::string autostart_entry(std::string_view name, std::string_view exec_line);

// Whether an entry's text says it runs (Hidden=true or X-GNOME-Autostart-enabled=false turn it off).
bool entry_enabled(std::string_view text);

class XdgLaunchAtLogin final : public LaunchAtLogin {
 public:
  // entry_path: $XDG_CONFIG_HOME/autostart/<identifier>.desktop; program: the executable to start.
  // A path that is not absolute (no home) turns it off: never enabled, and enabling fails.
  XdgLaunchAtLogin(std::filesystem::path entry_path, std::string name, std::string program);

  support::Result<bool> is_enabled() override;
  support::Status<> enable() override;
  support::Status<> disable() override;

 private:
  std::filesystem::path entry_path_;
  std::string name_;
  std::string program_;
};

// $XDG_CONFIG_HOME/autostart (or ~/.config/autostart) / <identifier>.desktop; empty without a home.
std::filesystem::path autostart_entry_path(std::string_view identifier);

}  // namespace kivo::platform::linux_desktop
