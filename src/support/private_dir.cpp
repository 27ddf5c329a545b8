#include "support/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
  if (restrict_folder_to_owner(dir) == FolderAccess::OpenToOthers)
    std::fprintf(stderr,
                 "kivo-tovli: %s leads to a folder of another user that others can open; its access is left as it "
                 "is: keep your settings in a folder of your own\n",
                 dir.c_str());
  return {};
}

FolderAccess restrict_folder_to_owner(const std::filesystem::path& dir) {
  // Follows a link at the name: the folder it leads to is where the files are kept.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderAccess::Unknown;
  struct stat st {};
  FolderAccess access = FolderAccess::Unknown;
  if (::fstat(fd, &st) == 0) {
    if ((st.st_mode & 077) == 0) {
      access = FolderAccess::Private;
    } else if (st.st_uid != ::geteuid()) {
      // Never change what is not the user's own.
      access = FolderAccess::OpenToOthers;
    } else {
      access = ::fchmod(fd, st.st_mode & 07700) == 0 ? FolderAccess::Private : FolderAccess::OpenToOthers;
    }
  }
  ::close(fd);
  return access;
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
