/*
 * Looks for each folder in the environment first and falls back to the password database for the
 * home and to /tmp for temporary files.
 */
#include "support/home_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kivo::support {
namespace {

std::optional<std::filesystem::path> home_of_real_user() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (int attempt = 0; attempt < 8; ++attempt) {
    passwd entry {};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // The entry's strings did not fit. Starting from 16384 bytes, doubling reaches 2 MiB at the
    // eighth and last try.
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
    // Makes a copy, since pw_dir points into `buffer`, which ends with this function.
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_home() {
  const char* home = std::getenv("HOME");
  // An empty or relative HOME counts as not set.
  if (home && *home == '/') return std::filesystem::path(home);
  return home_of_real_user();
}

std::filesystem::path temporary_folder() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : temp;
}

}  // namespace kivo::support
