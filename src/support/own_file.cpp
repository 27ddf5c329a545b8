#include "support/own_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/private_dir.hpp"
#include "support/said_once.hpp"

namespace kivo::support {
namespace {

Failure<FileFailure> open_failed() {
  return Failure<FileFailure>{FileFailure{FileFailure::Step::Open, std::error_code(errno, std::generic_category())}};
}

Failure<FileFailure> not_own(const std::filesystem::path& path, const std::string& what) {
  std::filesystem::path aside = path;
  aside += kNotOwnSuffix;
  auto moved = move_aside(path, aside);
  say_once(path.string() + " " + what + ": it is not read, " +
           (moved.ok() ? "and was moved aside to " + aside.filename().string()
                       : "and it could not be moved aside (" + moved.error().message() + ")"));
  return Failure<FileFailure>{FileFailure{FileFailure::Step::NotOwn, {}}};
}

}  // namespace

OwnFile::OwnFile(OwnFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), st_(other.st_) {}

OwnFile::~OwnFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OwnFile, FileFailure> open_own_file(const std::filesystem::path& path, LinkAtName links) {
  const uid_t me = ::geteuid();
  struct stat name {};
  if (::lstat(path.c_str(), &name) != 0) return open_failed();
  if (name.st_uid != me)
    return not_own(path, (S_ISLNK(name.st_mode) ? "is a link of " : "belongs to ") + owner_text(name.st_uid));
  // O_NONBLOCK so that opening a FIFO does not hang; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkAtName::Refuse ? O_NOFOLLOW : 0));
  if (fd < 0) return open_failed();
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const auto failed = open_failed();
    ::close(fd);
    return failed;
  }
  if (opened.st_uid != me) {
    ::close(fd);
    return not_own(path, "leads to a file of " + owner_text(opened.st_uid));
  }
  return OwnFile(fd, opened);
}

Result<std::string, FileFailure> read_own_file_bounded(const std::filesystem::path& path, std::size_t max_bytes) {
  auto file = open_own_file(path);
  if (!file.ok()) return Failure<FileFailure>{file.error()};
  return read_open_file_bounded(file->fd(), max_bytes);
}

}  // namespace kivo::support
