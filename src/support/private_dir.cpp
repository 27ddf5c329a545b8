#include "support/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kivo::support {
namespace {

void restrict_entries(const std::filesystem::path& dir, int depth) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& entry = it->path();
    restrict_to_owner(entry);
    std::error_code kind_ec;
    if (depth > 0 && it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) restrict_entries(entry, depth - 1);
  }
}

}  // namespace

std::error_code make_private_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return ec;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    if (err != EEXIST || !std::filesystem::is_directory(dir, ec)) return ec ? ec : std::error_code(err, std::generic_category());
  }
  restrict_to_owner(dir);
  return {};
}

void restrict_to_owner(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & 077) != 0)
    (void)::fchmod(fd, st.st_mode & 07700);
  ::close(fd);
}

void restrict_contents_to_owner(const std::filesystem::path& dir) { restrict_entries(dir, 1); }

}  // namespace kivo::support
