/*
 * Downloads an update archive into memory, verifies its signature and release, and only then
 * writes it to the staging folder. The fallback walk ties the steps together: for each URL it
 * downloads, perhaps a second time through the direct client, then verifies and stages, and stops
 * at the first success. Errors travel as a code with a message, and the last one seen is what the
 * caller gets. Progress is reported from the same calls, first while downloading and then once
 * before verifying.
 */
#include "updater/archive_download.hpp"

#include <algorithm>

#include "support/files.hpp"
#include "support/held_folder.hpp"
#include "updater/minisign_verify.hpp"
#include "updater/update_text.hpp"

namespace kivo::app_updater {
namespace {

// The project's release signing key.
constexpr std::string_view kEmbeddedPubkey =
    "untrusted comment: minisign public key 180D36D0787F9177\n"
    "RWR3kX940DYNGFFBWramLi16XW9g4exxVNXRZOV7hBlcxral0uaGvXFl\n";

// Stops at the maximum instead of wrapping, so a huge count cannot turn small and slip under the
// size cap.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// 50 of 200 bytes gives 5000 / 200 = 25. An unknown or zero total has no percentage, and the
// result is held at 100 when more arrives than was declared.
std::optional<std::uint8_t> percent_of(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  std::uint64_t scaled = received > UINT64_MAX / 100 ? UINT64_MAX : received * 100;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / *total, 100));
}

std::string too_large_message() { return "更新包体积超出安全上限 (180 MB)"; }

}  // namespace

std::string configured_updater_pubkey(const EnvLookup& env) {
  if (env) {
    // A variable holding only white space counts as unset, so it cannot replace the embedded key
    // with nothing.
    if (auto value = env(kUpdaterPubkeyVar); value && !trim(*value).empty()) return *value;
  }
  return std::string(trim(kEmbeddedPubkey));
}

UpdateResult<std::string> download_raw_archive_from_single_url(const std::string& url, HttpClient& client,
                                                               const ProgressSink& progress, std::uint64_t size_cap) {
  if (!is_allowed_download_url(url)) return update_error("INSECURE_DOWNLOAD_URL", "拒绝非 HTTPS 更新下载地址: " + url);
  std::string body;
  std::optional<std::uint64_t> declared;
  std::uint64_t received = 0;
  // Set by the callbacks below when they return false to end the transfer; it carries the exact
  // reason out of them.
  std::optional<UpdateError> stop_reason;
  HttpOutcome outcome = client.get(
      url, {},
      [&](const HttpHead& head) {
        if (head.status < 200 || head.status > 299) {
          stop_reason = UpdateError{"DOWNLOAD_HTTP_ERROR", "下载更新包返回 HTTP " + std::to_string(head.status)};
          return false;
        }
        declared = head.content_length;
        // Refuses an oversized archive before any of its body is kept. This also bounds the
        // reserve below, which uses the server's figure.
        if (declared && *declared > size_cap) {
          stop_reason = UpdateError{"ARCHIVE_TOO_LARGE", too_large_message()};
          return false;
        }
        body.reserve(declared ? static_cast<std::size_t>(*declared) : kUndeclaredReserve);
        return true;
      },
      [&](std::string_view chunk) {
        // Counted before appending, so the body never grows past the cap even when the server
        // declared no length or a false one.
        received = saturating_add(received, chunk.size());
        if (received > size_cap) {
          stop_reason = UpdateError{"ARCHIVE_TOO_LARGE", too_large_message()};
          return false;
        }
        body.append(chunk);
        if (progress) progress({"downloading", received, declared, percent_of(received, declared)});
        return true;
      });
  // Checked ahead of the client's own outcome, so a deliberate stop is reported with its own code
  // and not as a network failure.
  if (stop_reason) return support::Failure<UpdateError>{*stop_reason};
  // Without a response head nothing was received, which is a failed download; a read failure after
  // the head is an interrupted one.
  if (outcome.failure == HttpOutcome::Failure::Send || !outcome.head)
    return update_error("DOWNLOAD_FAILED", "下载更新包失败: " + outcome.error);
  if (outcome.failure == HttpOutcome::Failure::Read) return update_error("DOWNLOAD_STREAM_INTERRUPTED", outcome.error);
  return body;
}

UpdateResult<std::filesystem::path> verify_and_stage_bytes(const std::string& archive, std::string_view signature,
                                                           std::string_view public_key,
                                                           const ReleaseExpectation& expected,
                                                           const std::filesystem::path& staging_dir,
                                                           std::int64_t now_ms, const ProgressSink& progress) {
  if (progress) progress({"verifying", archive.size(), archive.size(), 100});
  // The check covers the whole archive and yields the signed comment. The next step compares that
  // comment with the expected release, so a validly signed archive of a different release is still
  // refused.
  auto comment =
      minisign_verify::verify_update_signature_comment(public_key, signature, minisign_verify::as_bytes(archive));
  if (!comment) return update_error("SIGNATURE_INVALID", std::string(minisign_verify::display_text(comment.error())));
  if (auto release = check_signed_release(comment.value(), expected); !release)
    return support::Failure<UpdateError>{release.error()};

  // A staging folder someone else can change could swap the release under the install; the one
  // judged the user's own is written through its descriptor, whatever its path leads to later.
  auto held = support::HeldFolder::hold(staging_dir);
  if (!held) return update_error("STAGING_IO_ERROR", held.error());
  support::PublishOptions options;
  options.temp_stem = "verified_release";
  options.mode = 0600;
  options.create_only = true;  // never replaces another install's archive
  // A taken name moves on to the next suffix, "-1" up to "-1000"; any other error, or a clash on
  // the last of these, ends the loop.
  for (int n = 0;; ++n) {
    std::string name = "verified_release_" + std::to_string(now_ms) + (n ? "-" + std::to_string(n) : "") + ".app.tar.gz";
    auto published = support::publish_atomically(held->through(name), archive, options);
    if (published) return staging_dir / name;
    if (published.error().code == std::errc::file_exists && n < 1000) continue;
    support::FileFailure failed = published.error();
    // Named as the user knows them, not through the held descriptor.
    if (!failed.folder.empty()) failed.folder = staging_dir;
    if (!failed.file.empty()) failed.file = staging_dir / name;
    return update_error("STAGING_IO_ERROR", failed.message());
  }
}

UpdateResult<StagedArchive> download_verify_and_stage_archive_with_fallbacks(const StagingRequest& request,
                                                                             HttpClient& primary, HttpClient* direct,
                                                                             const ProgressSink& progress) {
  // Returned as it stands when the URL list is empty.
  UpdateError last{"DOWNLOAD_FAILED", "下载更新包失败: no download URL"};
  for (const auto& url : request.urls) {
    auto downloaded = download_raw_archive_from_single_url(url, primary, progress);
    // The second try happens only after a failed download and only if a direct client was given.
    // An archive that downloads but fails verification goes straight to the next URL.
    if (!downloaded && direct) downloaded = download_raw_archive_from_single_url(url, *direct, progress);
    if (!downloaded) {
      last = downloaded.error();
      continue;
    }
    auto staged = verify_and_stage_bytes(*downloaded, request.signature, request.public_key, request.expected,
                                         request.staging_dir, request.now_ms(), progress);
    if (staged) return StagedArchive{std::move(*staged), std::move(*downloaded)};
    // A bad signature or a staging error does not end the walk, since another mirror may still
    // deliver a good archive.
    last = staged.error();
  }
  return support::Failure<UpdateError>{last};
}

std::vector<std::string> download_url_list(const AppUpdateInfo& update) {
  std::vector<std::string> urls{std::string(trim(update.downloadUrl))};
  for (const auto& f : update.fallbackUrls) {
    std::string url(trim(f));
    // The search includes the primary URL, so a mirror repeating it is dropped. "a" with fallbacks
    // "a", "" and " b " gives "a", "b", in that order.
    if (url.empty() || std::find(urls.begin(), urls.end(), url) != urls.end()) continue;
    urls.push_back(std::move(url));
  }
  return urls;
}

}  // namespace kivo::app_updater
