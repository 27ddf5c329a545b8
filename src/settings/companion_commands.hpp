#pragma once
// Bodies of the companion commands: each resolves the configuration directory, runs one file
// operation and, for writes, refreshes the tray (overlay changes) and tells every page that the
// companion configuration changed. Failures come back as their message text.
#include <functional>
#include <string>
#include <string_view>

#include "settings/companion_config_reader.hpp"
#include "support/guarded.hpp"
#include "support/json_value.hpp"

namespace kivo::platform {
struct Platform;
}

namespace kivo::companion_config {

inline constexpr std::string_view kOverlayUpdatedEvent = "kivo://companion-overlay-updated";

struct CompanionHost {
  platform::Platform* platform = nullptr;  // configuration directory
  support::Guarded<ConfigReader>* reader = nullptr;
  // The tray's persona and tempo marks, re-read from the overlay.
  std::function<void()> refresh_tray;
  std::function<void(std::string_view event, const json::Value& payload)> emit;
};

support::Result<std::string> read_companion_config(const CompanionHost& host);
support::Result<CompanionDiskSnapshot> read_companion_snapshot(const CompanionHost& host);
support::Result<std::string> save_companion_overlay(const CompanionHost& host, std::string_view json);
support::Result<std::string> reset_companion_overlay(const CompanionHost& host);
support::Result<std::string> import_companion_pack(const CompanionHost& host, std::string_view filename,
                                                   std::string_view content);
support::Result<std::string> delete_companion_pack(const CompanionHost& host, std::string_view filename);
// Nothing is read or created.
support::Result<std::string> companion_config_path(const CompanionHost& host);
support::Result<std::string> companion_config_stamp(const CompanionHost& host);

}  // namespace kivo::companion_config
