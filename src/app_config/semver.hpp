#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]): a strict reader for our own version text
// and a forgiving one for release manifests, one precedence order for both.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::app_config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the '-'; empty when absent
  std::string build;  // without the '+'; empty when absent

  bool operator==(const SemVer&) const = default;
};

std::optional<SemVer> parse_semver(std::string_view text);

// The forgiving form release manifests are read with: surrounding white space and any leading
// "v"/"V" are dropped, numbers may carry leading zeros or one leading '+', the pre-release is
// lower-cased and may hold any characters, build metadata is discarded.
std::optional<SemVer> parse_release_version(std::string_view text);

// Precedence order: build metadata is ignored, a pre-release sorts before its release. Numeric
// pre-release identifiers compare by value (leading zeros and a leading '+' allowed); an empty or
// overflowing one counts as text.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace kivo::app_config
