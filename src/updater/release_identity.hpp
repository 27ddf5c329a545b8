#pragma once
// Which release a signed archive is. The manifest is not signed, so the version it offers counts
// only when the archive's signer named the same version in the trusted comment; an archive older
// than the running program installs only as a rollback that both the manifest and the signer
// offer from the running version. A replayed old release therefore never installs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/update_error.hpp"

namespace kivo::app_updater {

// The trusted comment, white-space separated words:
//   KivoTovli <version> [<platform>] [rollback-from <version>[,<version>...]]
// Other words are ignored.
struct SignedRelease {
  std::string version;
  std::vector<std::string> rollback_from;
};
std::optional<SignedRelease> parse_release_comment(std::string_view comment);

struct ReleaseExpectation {
  std::string offered_version;    // the version the manifest offered
  bool rollback_offered = false;  // offered through the manifest's rollback path
  std::string running_version;
};

// Succeeds when the signed comment names the offered version and the release is not older than the
// running one, or is a rollback signed for the running version. Fails with RELEASE_VERSION_MISMATCH
// or RELEASE_DOWNGRADE_REFUSED.
UpdateResult<support::Done> check_signed_release(const std::optional<std::string>& trusted_comment,
                                                 const ReleaseExpectation& expected);

// The bundle marker inside the archive must name the signed version and this program's platform
// ("linux-x86_64"): the manifest's platform keys are not signed, so another platform's release
// could be served, and it would not run here. Fails with RELEASE_VERSION_MISMATCH or
// RELEASE_PLATFORM_MISMATCH.
UpdateResult<support::Done> check_bundle_marker(const std::optional<std::string>& marker_version,
                                                const std::optional<std::string>& marker_platform,
                                                std::string_view signed_version, std::string_view platform);

}  // namespace kivo::app_updater
