#include <filesystem>
#include <system_error>

#include "platform/services.hpp"

namespace kivo::platform {

support::Status<> Launcher::copy_tree(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return support::fail(ec.message());
  return support::Done{};
}

support::Result<ProcessOutcome> Launcher::run_and_wait_with_input(const std::string& program,
                                                                  const std::vector<std::string>&, int) {
  return support::fail(program + ": this launcher cannot give a program its standard input");
}

void Launcher::clear_quarantine(const std::string&) {}

}  // namespace kivo::platform
