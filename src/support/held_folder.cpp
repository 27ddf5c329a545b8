/*
 * Opens a folder of the user's and keeps its descriptor, judging the path both before and after
 * the open so that a swap in between is caught.
 */
#include "support/held_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "support/private_dir.hpp"

namespace kivo::support {

Result<HeldFolder> HeldFolder::hold(const std::filesystem::path& dir) {
  if (auto made = prepare_private_directory(dir); !made) return fail(made.error());
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + dir.string() + ": " + std::generic_category().message(errno));
  // Owned from here on, so each refusal below also closes the descriptor.
  HeldFolder held(fd, dir);
  // The way was judged before the folder was opened: judged again now, it must still lead here.
  struct stat opened {}, named {};
  if (::fstat(fd, &opened) != 0 || opened.st_uid != ::geteuid())
    return fail("refusing " + dir.string() + ": it is not the user's own folder");
  if (auto again = prepare_private_directory(dir); !again) return fail(again.error());
  // Device and inode together identify a folder, so another one put at the same path is noticed.
  if (::stat(dir.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
    return fail("refusing " + dir.string() + ": it was replaced while it was opened");
  return held;
}

// Leaves -1 in the source, so the descriptor is closed once.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// `entry` has to be relative: an absolute one would replace the descriptor's path.
std::filesystem::path HeldFolder::through(const std::filesystem::path& entry) const {
  std::filesystem::path way = "/proc/self/fd/" + std::to_string(fd_);
  return entry.empty() ? way : way / entry;
}

}  // namespace kivo::support
