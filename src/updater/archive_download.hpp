#pragma once
// Getting a verified update archive onto disk: one download with the size cap and progress, the
// signature check and the staging write, and the walk over the primary URL and its mirrors.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "updater/endpoints.hpp"
#include "updater/http_client.hpp"
#include "updater/release_identity.hpp"
#include "updater/update_error.hpp"
#include "updater/update_records.hpp"

namespace kivo::app_updater {

inline constexpr std::uint64_t kArchiveSizeCap = 188'743'680;  // 180 MiB
inline constexpr std::size_t kUndeclaredReserve = 8'388'608;
inline constexpr std::string_view kUpdaterPubkeyVar = "KIVO_UPDATER_PUBKEY";

using ProgressSink = std::function<void(const AppUpdateProgressPayload&)>;

// The environment's key when set and not blank (returned untrimmed), else the embedded one.
std::string configured_updater_pubkey(const EnvLookup& env = process_environment());

UpdateResult<std::string> download_raw_archive_from_single_url(const std::string& url, HttpClient& client,
                                                               const ProgressSink& progress,
                                                               std::uint64_t size_cap = kArchiveSizeCap);

// Verifies the signature and the release it names (check_signed_release), then writes the archive
// (0600) under a temporary name, flushes it to the device and renames it to a name no other
// install uses, in staging_dir, which must be the user's own (support::prepare_private_directory).
// Returns the staged path.
UpdateResult<std::filesystem::path> verify_and_stage_bytes(const std::string& archive, std::string_view signature,
                                                           std::string_view public_key,
                                                           const ReleaseExpectation& expected,
                                                           const std::filesystem::path& staging_dir,
                                                           std::int64_t now_ms, const ProgressSink& progress);

struct StagingRequest {
  std::vector<std::string> urls;
  std::string signature;
  std::string public_key;
  ReleaseExpectation expected;
  std::filesystem::path staging_dir;
  std::function<std::int64_t()> now_ms;
};

// A verified archive: the staged copy, and the bytes that verified, which are what gets unpacked
// (the file is never read back: what lies under its name may change).
struct StagedArchive {
  std::filesystem::path path;
  std::string bytes;
};

// Each URL through the primary client, again through the direct one when that failed; the first
// archive that verifies is staged. Otherwise the last error.
UpdateResult<StagedArchive> download_verify_and_stage_archive_with_fallbacks(const StagingRequest& request,
                                                                             HttpClient& primary, HttpClient* direct,
                                                                             const ProgressSink& progress);

// downloadUrl trimmed (kept even when empty), then each distinct non-empty trimmed fallback.
std::vector<std::string> download_url_list(const AppUpdateInfo& update);

}  // namespace kivo::app_updater
