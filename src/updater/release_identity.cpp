/*
 * Ties an archive to the release it was signed as. check_signed_release reads product, version and
 * permitted rollbacks from the trusted comment and compares them with the manifest's offer and the
 * running version. check_bundle_marker then compares the version and platform stated inside the
 * archive with the signed version and this machine. The comment must come from a successful
 * signature check, because nothing here verifies it.
 */
#include "updater/release_identity.hpp"

#include "app_config/identity.hpp"
#include "app_config/semver.hpp"

namespace kivo::app_updater {
namespace {

using app_config::compare_semver;
using app_config::parse_release_version;

constexpr std::string_view kRollbackWord = "rollback-from";

// Runs of separators yield no empty parts: "1.5.0,,1.5.1" split at commas gives two.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Compares parsed versions, not text. If either side does not parse the answer is false, even for
// two identical strings.
bool same_version(std::string_view a, std::string_view b) {
  auto x = parse_release_version(a);
  auto y = parse_release_version(b);
  return x && y && compare_semver(*x, *y) == 0;
}

support::Failure<UpdateError> mismatch(std::string message) {
  return update_error("RELEASE_VERSION_MISMATCH", std::move(message));
}

}  // namespace

// The first two words must be the product name and a parsable version. After them, "rollback-from
// 1.5.0,1.5.1" names the versions that may go back to this release; other words are skipped.
std::optional<SignedRelease> parse_release_comment(std::string_view comment) {
  const std::vector<std::string_view> words = split_any(comment, " \t");
  if (words.size() < 2 || words[0] != app_config::kProductName || !parse_release_version(words[1])) return std::nullopt;
  SignedRelease release{std::string(words[1]), {}};
  // The bound leaves room for a word after the current one, so a closing "rollback-from" without a
  // list is ignored.
  for (std::size_t i = 2; i + 1 < words.size(); ++i) {
    if (words[i] != kRollbackWord) continue;
    for (std::string_view v : split_any(words[i + 1], ",")) release.rollback_from.emplace_back(v);
  }
  return release;
}

UpdateResult<support::Done> check_signed_release(const std::optional<std::string>& trusted_comment,
                                                 const ReleaseExpectation& expected) {
  // A missing comment and an unreadable one are refused alike.
  std::optional<SignedRelease> release = trusted_comment ? parse_release_comment(*trusted_comment) : std::nullopt;
  if (!release)
    return mismatch("更新包签名的可信注释 (trusted comment) 未写明版本，应为 \"KivoTovli <版本>\"，已拒绝安装");
  // The manifest itself is not covered by this comment, so its offered version must agree with
  // what was signed.
  if (!same_version(release->version, expected.offered_version))
    return mismatch("更新包签名的版本 " + release->version + " 与更新清单提供的版本 " + expected.offered_version +
                    " 不一致，已拒绝安装");

  auto running = parse_release_version(expected.running_version);
  if (!running) return mismatch("无效的当前版本号: " + expected.running_version);
  // Dereferencing is sound because parse_release_comment returned only a version that parses.
  // Equal versions pass, so the running release can be installed again.
  if (compare_semver(*parse_release_version(release->version), *running) >= 0) return support::Done{};
  // Older than what runs: only the rollback the signer made for this very version.
  bool signed_for_running = false;
  for (const auto& from : release->rollback_from) signed_for_running = signed_for_running || same_version(from, expected.running_version);
  // Both sides must agree. Running 1.5.0, a signed 1.4.0 with "rollback-from 1.5.0" passes if the
  // manifest offered a rollback; running 1.5.1, it is refused.
  if (expected.rollback_offered && signed_for_running) return support::Done{};
  return update_error("RELEASE_DOWNGRADE_REFUSED", "更新包版本 " + release->version + " 低于当前版本 " +
                                                       expected.running_version +
                                                       "，且不是发布者为当前版本签署的回滚，已拒绝安装");
}

// Versions are compared as versions, the platform as exact text.
UpdateResult<support::Done> check_bundle_marker(const std::optional<std::string>& marker_version,
                                                const std::optional<std::string>& marker_platform,
                                                std::string_view signed_version, std::string_view platform) {
  if (!marker_version || !same_version(*marker_version, signed_version))
    return mismatch("更新包内 kivo-bundle.json 的版本 (" + marker_version.value_or("") + ") 与签名的版本 " +
                    std::string(signed_version) + " 不一致，已拒绝安装");
  // An absent platform compares unequal to any text, so a marker without one is refused too.
  if (marker_platform != platform)
    return update_error("RELEASE_PLATFORM_MISMATCH", "更新包的平台 (" + marker_platform.value_or("") + ") 与本机 (" +
                                                         std::string(platform) + ") 不符，已拒绝安装");
  return support::Done{};
}

}  // namespace kivo::app_updater
