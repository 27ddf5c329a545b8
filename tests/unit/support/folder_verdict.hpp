#pragma once
// How a test that lays out folders reports a verdict that is not the expected one.
#include <string>

#include "support/private_dir.hpp"

namespace kivo::support::test_verdict {

// Empty when `folder` is judged as `own` says both on the way (a folder below it is then missing,
// else refused) and as itself (used as it is, unchangeable by others); else a line naming `name`.
inline std::string misjudged(const std::string& name, const std::string& folder, bool own) {
  std::string report;
  const FolderCheck below = check_own_folder(folder + "/below");
  const bool accepted = below.verdict == FolderCheck::Verdict::Missing;
  if (accepted != own) report += name + (accepted ? " accepted" : " refused: " + below.problem) + "\n";
  if (is_own_unchangeable_folder(folder, nullptr) != own) report += name + " itself misjudged\n";
  return report;
}

}  // namespace kivo::support::test_verdict
