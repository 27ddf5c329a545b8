#include "support/own_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "support/private_dir.hpp"
#include "support/said_once.hpp"
#include "support/user_namespace.hpp"

namespace kivo::support {
namespace {

Failure<FileFailure> open_failed() {
  return Failure<FileFailure>{FileFailure{FileFailure::Step::Open, std::error_code(errno, std::generic_category())}};
}

Failure<FileFailure> not_own(const std::filesystem::path& path, const std::string& what) {
  std::filesystem::path aside = path;
  aside += kNotOwnSuffix;
  auto moved = move_aside_to_free_name(path, aside);
  say_once(path.string() + " " + what + ": it is not read, " +
           (moved.ok() ? "and was moved aside to " + moved->filename().string()
                       : "and it could not be moved aside (" + moved.error().message() + ")"));
  return Failure<FileFailure>{FileFailure{FileFailure::Step::NotOwn, {}}};
}

// Root can change anything anyway, so a plain file of root's (left by an earlier `sudo` run) is
// read as the user's own. One with more names is not: another user may have linked a file of
// root's that they can write into the folder while it was open. Empty when the file is fine.
std::string why_roots_file_is_refused(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_nlink != 1) return "has other names (hard links)";
  return {};
}

// What the name led to (the same file, or the target of the user's own link).
std::string why_file_opened_is_refused(const struct stat& st, uid_t me) {
  if (st.st_uid == me) return {};
  if (st.st_uid != 0) return "leads to a file of " + owner_text(st.st_uid);
  const std::string why = why_roots_file_is_refused(st);
  return why.empty() ? why : "leads to a file of root that " + why;
}

}  // namespace

OwnFile::OwnFile(OwnFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), st_(other.st_) {}

OwnFile::~OwnFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OwnFile, FileFailure> open_own_file(const std::filesystem::path& path, LinkAtName links) {
  // Nothing is moved aside there: the file may well be the user's, it only cannot be told.
  if (!own_uid_mapped()) {
    say_once(path.string() + " is not read: " + unmapped_user_note("files"));
    return Failure<FileFailure>{FileFailure{FileFailure::Step::NotOwn, {}}};
  }
  const uid_t me = ::geteuid();
  struct stat name {};
  if (::lstat(path.c_str(), &name) != 0) return open_failed();
  if (name.st_uid != me) {
    if (name.st_uid != 0 || S_ISLNK(name.st_mode))
      return not_own(path, (S_ISLNK(name.st_mode) ? "is a link of " : "belongs to ") + owner_text(name.st_uid));
    if (const std::string why = why_roots_file_is_refused(name); !why.empty())
      return not_own(path, "belongs to root and " + why);
  }
  // O_NONBLOCK so that opening a FIFO does not hang; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == LinkAtName::Refuse ? O_NOFOLLOW : 0));
  // Root's file the user cannot read is kept aside rather than replaced by the next save.
  if (fd < 0 && errno == EACCES && name.st_uid == 0) return not_own(path, "belongs to root and cannot be read");
  if (fd < 0) return open_failed();
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const auto failed = open_failed();
    ::close(fd);
    return failed;
  }
  if (const std::string why = why_file_opened_is_refused(opened, me); !why.empty()) {
    ::close(fd);
    return not_own(path, why);
  }
  if (opened.st_uid != me)
    say_once(path.string() + (S_ISLNK(name.st_mode) ? " leads to a file of root" : " belongs to root") +
             ": it is read as the user's own, and the next save puts the user's own in its place");
  return OwnFile(fd, opened);
}

Result<std::string, FileFailure> read_own_file_bounded(const std::filesystem::path& path, std::size_t max_bytes) {
  auto file = open_own_file(path);
  if (!file.ok()) return Failure<FileFailure>{file.error()};
  return read_open_file_bounded(file->fd(), max_bytes);
}

bool set_aside_unreadable(const std::filesystem::path& file, std::string_view consequence, std::string_view waiting) {
  auto aside = move_aside_to_free_name(file, file.string() + ".unreadable");
  if (!aside.ok()) {
    say_once(file.string() + " could not be read nor moved aside (" + aside.error().code.message() +
             "); " + std::string(waiting) + " until it is moved away");
    return false;
  }
  std::fprintf(stderr, "kivo-tovli: %s could not be read; it is kept as %s%.*s\n", file.c_str(), aside->c_str(),
               static_cast<int>(consequence.size()), consequence.data());
  return true;
}

bool is_unusable_own_file(const FileFailure& failure) {
  if (failure.step == FileFailure::Step::NotOwn) return false;
  return failure.step != FileFailure::Step::Open || failure.code != std::errc::no_such_file_or_directory;
}

}  // namespace kivo::support
