/*
 * Launcher's default file steps: a recursive copy that keeps symbolic links as links, and a
 * quarantine step that does nothing.
 */
#include <filesystem>
#include <system_error>

#include "platform/services.hpp"

namespace kivo::platform {

support::Status<> Launcher::copy_tree(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  // A failure partway leaves what was already copied.
  if (ec) return support::fail(ec.message());
  return support::Done{};
}

void Launcher::clear_quarantine(const std::string&) {}

}  // namespace kivo::platform
