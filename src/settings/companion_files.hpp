#pragma once
// The disk side of the companion configuration: bounded reads, change stamps, atomic publication,
// the pack-name rule and the companion on/off file. The native side guards sizes, names and JSON
// shape only; the pages interpret the content.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kivo::companion_config {

inline constexpr std::string_view kCompanionFile = "companion.json";
inline constexpr std::string_view kOverlayFile = "companion.custom.json";
inline constexpr std::string_view kOverlayBackupFile = "companion.custom.backup.json";
inline constexpr std::string_view kEnabledFile = "companion-enabled.json";
inline constexpr std::string_view kPacksDir = "packs";
// Temporary files of a save are ".kivo-companion-<pid>-<n>.tmp" beside its target.
inline constexpr std::string_view kCompanionTempStem = "kivo-companion";
inline constexpr std::string_view kPackSuffix = ".kivopack.json";

inline constexpr std::size_t kCompanionLimit = 262'144;
inline constexpr std::size_t kOverlayLimit = 131'072;
inline constexpr std::size_t kPackLimit = 65'536;
inline constexpr std::size_t kEnabledLimit = 16;
inline constexpr std::size_t kMaxPacks = 24;

struct IoError {
  enum class Kind { NotFound, InvalidData, InvalidInput, Other };
  Kind kind = Kind::Other;
  std::string message;
};

template <class T>
using IoResult = support::Result<T, IoError>;
using IoStatus = support::Status<IoError>;

// The text of a regular UTF-8 file of at most `limit` bytes.
IoResult<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit);

// "inode-size-mtime_s-mtime_ns-ctime_s-ctime_ns", or "missing".
IoResult<std::string> path_stamp(const std::filesystem::path& path);

// "v2|<companion.json>|<overlay>|<name>:<stamp>,..." over the first 24 safe pack names.
IoResult<std::string> composite_stamp(const std::filesystem::path& dir);

bool is_safe_pack_filename(std::string_view name);

// Safe pack names in the packs directory, byte-sorted, at most 24; never fails.
std::vector<std::string> list_pack_names(const std::filesystem::path& dir);

// Writes bytes to a fresh temp file beside `path`, syncs it and renames it over `path`; without
// overwrite it links instead, and an existing target counts as success and stays untouched.
IoStatus publish(const std::filesystem::path& path, std::string_view bytes, bool overwrite);

// companion-enabled.json as a JSON boolean; missing: true; anything unusable: false.
bool load_enabled(const std::filesystem::path& dir);

}  // namespace kivo::companion_config
