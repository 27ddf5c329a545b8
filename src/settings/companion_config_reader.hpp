#pragma once
// The reader of the companion configuration files, one per process, held in the shared
// application state under its own lock. It seeds companion.json with the built-in profile the
// first time it finds the file missing, and never again in the life of the process.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/companion_files.hpp"
#include "support/json_codec.hpp"

namespace kivo::companion_config {

struct ExternalPackFile {
  std::string filename;
  std::string content;
};

// Every companion file in one reply to the pages.
struct CompanionDiskSnapshot {
  std::string stamp;
  std::optional<std::string> customOverlay;
  std::optional<std::string> legacyOverride;  // companion.json when it differs from the built-in profile
  std::vector<ExternalPackFile> externalPacks;
  std::string configDir;
};

class ConfigReader {
 public:
  // companion.json, seeded from the built-in profile when missing and not seen before.
  IoResult<std::string> read(const std::filesystem::path& dir);
  IoResult<CompanionDiskSnapshot> read_snapshot(const std::filesystem::path& dir);

  // Whether companion.json has been seen (read, seeded or found invalid).
  bool seeded() const { return seeded_; }

 private:
  bool seeded_ = false;
};

// The path as text, invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

}  // namespace kivo::companion_config

template <>
struct kivo::json::Codec<kivo::companion_config::ExternalPackFile>
    : kivo::json::Record<kivo::companion_config::ExternalPackFile> {
  using S = kivo::companion_config::ExternalPackFile;
  static constexpr std::string_view name = "ExternalPackFile";
  static constexpr auto fields =
      std::make_tuple(kivo::json::field("filename", &S::filename), kivo::json::field("content", &S::content));
};

template <>
struct kivo::json::Codec<kivo::companion_config::CompanionDiskSnapshot>
    : kivo::json::Record<kivo::companion_config::CompanionDiskSnapshot> {
  using S = kivo::companion_config::CompanionDiskSnapshot;
  static constexpr std::string_view name = "CompanionDiskSnapshot";
  static constexpr auto fields = std::make_tuple(
      kivo::json::field("stamp", &S::stamp), kivo::json::field("customOverlay", &S::customOverlay),
      kivo::json::field("legacyOverride", &S::legacyOverride), kivo::json::field("externalPacks", &S::externalPacks),
      kivo::json::field("configDir", &S::configDir));
};
