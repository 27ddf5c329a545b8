/*
 * Puts new content in place so that a reader finds either the old file or the whole new one, and
 * reads, renames and tidies files around that. Staging creates an exclusive temp file in the
 * target's folder, fills, flushes and closes it; commit then renames or links it to the target and
 * flushes the folder. Both publish functions run these two steps, and StagedFile's destructor
 * removes a temp file that was not committed. Failures carry the step and usually errno, which
 * must be read before another call changes it. Cleanup recognises leftovers by the name shape that
 * staging gives them.
 */
#include "support/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "support/said_once.hpp"

namespace kivo::support {
namespace {

// Shared by all stagings in the process: the pid in a temp name separates processes, this number
// separates stagings within one, across threads too.
std::atomic<unsigned long long> g_temp_counter{0};

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The default code is evaluated at the call, so it holds errno as the failing call left it. Call
// this before close, unlink or anything else that may set errno.
Failure<FileFailure> failure(FileFailure::Step step, std::error_code code = last_error()) {
  return Failure<FileFailure>{FileFailure{step, code}};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than offered: if it takes 60 of 100, the next turn offers the
    // remaining 40.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Past this many copies aside of one file, something is filling the folder on purpose.
constexpr int kMaxAsideNumber = 1000;

// The number goes before the last extension only; a name without one gets it at the end, so
// "notes" with 2 gives "notes.2".
std::filesystem::path numbered_name(const std::filesystem::path& name, int n) {
  return name.parent_path() / (name.stem().string() + "." + std::to_string(n) + name.extension().string());
}

// rename(2) that fails with EEXIST rather than replace. Where the file system cannot refuse that
// itself, a look first: the folder is the user's own, so only the user's own programs race there.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL comes from a file system without the flag, ENOSYS from a kernel without the call. Any
  // other error, EEXIST included, is the answer itself.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st {};
  // lstat, so that a dangling link counts as a taken name too. errno is set by hand because
  // move_aside_to_free_name reads it to go on to the next number.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// A rename or link is sure to survive a crash only once its folder is flushed. Failure is not
// reported, since callers have already put the name in place.
void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string temp_name(std::string_view stem, long pid, unsigned long long n) {
  return "." + std::string(stem) + "-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

// The pid in a temp name ".{stem}-{pid}-{n}.tmp", or none when the name is not of that shape.
std::optional<long> temp_name_pid(std::string_view name, std::string_view stem) {
  const std::string head = "." + std::string(stem) + "-";
  constexpr std::string_view tail = ".tmp";
  if (!name.starts_with(head) || !name.ends_with(tail)) return std::nullopt;
  // The head ends in a dash and the tail has none, so the two cannot overlap and the length cannot
  // underflow. With stem "kivo", ".kivo-123-4.tmp" leaves "123-4".
  name = name.substr(head.size(), name.size() - head.size() - tail.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto digits = [](std::string_view part) {
    return !part.empty() && part.size() <= 20 && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Both parts must be digits, so a longer stem is not mistaken for this one: with stem "kivo",
  // ".kivo-x-123-4.tmp" gives "x" as the pid and is turned down.
  const std::string_view pid_text = name.substr(0, dash), seq = name.substr(dash + 1);
  if (!digits(pid_text) || !digits(seq)) return std::nullopt;
  long pid = 0;
  // from_chars reports a number too large for long as an error. Zero is turned down as well,
  // because kill with pid 0 addresses the caller's own process group.
  if (std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid).ec != std::errc{} || pid <= 0)
    return std::nullopt;
  return pid;
}

// Signal 0 sends nothing and only checks. EPERM means the process exists under another user, so
// only ESRCH counts as gone.
bool process_gone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// In seconds. A pid can be reused by an unrelated process, so past this age a temp file is stale
// even if its pid is running.
constexpr std::time_t kStaleTempAge = 60 * 60;

// A full disk fails every save alike, whoever asked: standard error names the file once.
void said_if_out_of_space(const FileFailure& failed) {
  if (failed.code == std::errc::no_space_on_device || failed.code.value() == EDQUOT) say_once(failed.message());
}

}  // namespace

std::string FileFailure::message() const {
  const char* what = "";
  const bool named = !file.empty();
  switch (step) {
    case Step::CreateTemp: what = "cannot create temporary file"; break;
    case Step::Write: what = named ? "cannot write " : "cannot write temporary file"; break;
    case Step::Sync: what = named ? "cannot flush " : "cannot flush temporary file"; break;
    case Step::Publish: what = named ? "cannot put in place " : "cannot move file into place"; break;
    case Step::Open: what = "cannot open file"; break;
    case Step::Read: what = "cannot read file"; break;
    case Step::TooLarge: what = "file too large"; break;
    case Step::NotRegular: what = "not a regular file"; break;
    case Step::NotOwn: what = "not the user's own file"; break;
  }
  std::string text = what;
  // The step is checked again because publish_copy_atomically relabels a failed read as Read while
  // file still holds the target, which is not the file that could not be read.
  if (named && (step == Step::Write || step == Step::Sync || step == Step::Publish)) text += file.string();
  if (!folder.empty()) text += " in " + folder.string();
  return code ? text + ": " + code.message() : text;
}

StagedFile::StagedFile(std::filesystem::path target, std::filesystem::path temp, bool create_only)
    : target_(std::move(target)), temp_(std::move(temp)), create_only_(create_only) {}

// Emptying the source's temp_ hands over the duty to remove the file; otherwise the moved-from
// object's destructor could unlink it before commit.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::exchange(other.temp_, {})), create_only_(other.create_only_) {}

StagedFile::~StagedFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<StagedFile, FileFailure> StagedFile::stage(const std::filesystem::path& target,
                                                  const std::function<bool(int fd)>& fill,
                                                  const PublishOptions& options) {
  std::filesystem::path dir = target.parent_path();
  std::filesystem::path temp;
  int fd = -1;
  const auto create_failed = [&dir] {
    auto failed = failure(FileFailure::Step::CreateTemp);
    failed.error.folder = dir.empty() ? std::filesystem::path(".") : dir;
    said_if_out_of_space(failed.error);
    return failed;
  };
  // The fixed name gets one try: if a leftover could not be unlinked, O_EXCL makes the open fail
  // rather than write into it.
  if (!options.temp_name.empty()) {
    temp = dir / options.temp_name;
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode);
    if (fd < 0) return create_failed();
  }
  // Skipped when the fixed name gave a descriptor. A taken name moves on to the next number, for
  // at most 16 tries; any other error ends the search at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = dir / temp_name(options.temp_stem, ::getpid(), g_temp_counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (fd < 0 && errno != EEXIST) return create_failed();
  }
  if (fd < 0) return create_failed();

  // Ownership starts only after the exclusive create succeeded, so a file that was already there
  // is not unlinked. From here on, every failing return removes the temp file.
  StagedFile staged(target, temp, options.create_only);
  auto abandon = [&](FileFailure::Step step) {
    // Taken first, before close can change errno.
    auto failed = failure(step);
    if (fd >= 0) ::close(fd);
    failed.error.file = target;
    said_if_out_of_space(failed.error);
    return failed;
  };
  if (!fill(fd)) return abandon(FileFailure::Step::Write);
  if (::fsync(fd) != 0) return abandon(FileFailure::Step::Sync);
  if (::close(fd) != 0) {
    // Linux releases the descriptor even when close fails; closing it again could hit one that
    // another thread has just opened.
    fd = -1;
    return abandon(FileFailure::Step::Sync);
  }
  return staged;
}

Result<StagedFile, FileFailure> StagedFile::stage(const std::filesystem::path& target, std::string_view bytes,
                                                  const PublishOptions& options) {
  return stage(target, [bytes](int fd) { return write_all(fd, bytes); }, options);
}

Status<FileFailure> StagedFile::commit() {
  if (temp_.empty()) return failure(FileFailure::Step::Publish, std::make_error_code(std::errc::invalid_argument));
  if (create_only_) {
    // link fails with EEXIST where rename would replace the target. Afterwards the file has two
    // names, so the temporary one is dropped.
    if (::link(temp_.c_str(), target_.c_str()) != 0) return failure(FileFailure::Step::Publish);
    ::unlink(temp_.c_str());
  } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    auto failed = failure(FileFailure::Step::Publish);
    failed.error.file = target_;
    return failed;
  }
  // Cleared only on success: after a failure the destructor still finds the name and removes the
  // file.
  temp_.clear();
  sync_directory(target_.parent_path());
  return Done{};
}

Status<FileFailure> publish_atomically(const std::filesystem::path& target, std::string_view bytes,
                                       const PublishOptions& options) {
  auto staged = StagedFile::stage(target, bytes, options);
  if (!staged.ok()) return Failure<FileFailure>{staged.error()};
  return staged->commit();
}

Status<FileFailure> publish_copy_atomically(const std::filesystem::path& target, const std::filesystem::path& source,
                                            const PublishOptions& options) {
  // O_NONBLOCK keeps the open from waiting for a writer if the source is a FIFO. The type is then
  // checked on the descriptor, so it is that of the very file being read.
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return failure(FileFailure::Step::Open);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return failure(FileFailure::Step::NotRegular, std::error_code());
  }
  // stage reports any false from the filler as Write; this flag tells a failed read from a failed
  // write.
  bool read_failed = false;
  auto staged = StagedFile::stage(
      target,
      [&](int out) {
        char buf[65536];
        for (;;) {
          ssize_t n = ::read(in, buf, sizeof buf);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) {
            read_failed = true;
            return false;
          }
          if (n == 0) return true;
          if (!write_all(out, std::string_view(buf, static_cast<std::size_t>(n)))) return false;
        }
      },
      options);
  ::close(in);
  if (!staged.ok()) {
    FileFailure f = staged.error();
    if (read_failed) f.step = FileFailure::Step::Read;
    return Failure<FileFailure>{f};
  }
  return staged->commit();
}

Status<FileFailure> move_aside(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return failure(FileFailure::Step::Publish);
  sync_directory(to.parent_path());
  return Done{};
}

Result<std::filesystem::path, FileFailure> move_aside_to_free_name(const std::filesystem::path& from,
                                                                   const std::filesystem::path& to) {
  for (int n = 1; n <= kMaxAsideNumber; ++n) {
    const std::filesystem::path name = n == 1 ? to : numbered_name(to, n);
    if (rename_without_replacing(from, name) == 0) {
      sync_directory(name.parent_path());
      return name;
    }
    // Only a taken name is worth another number; other errors are reported straight away.
    if (errno != EEXIST) return failure(FileFailure::Step::Publish);
  }
  return failure(FileFailure::Step::Publish, std::make_error_code(std::errc::file_exists));
}

std::size_t clear_stale_temp_files(const std::filesystem::path& dir, std::string_view temp_stem) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(dir_fd), ::closedir);
  if (!listing) {
    ::close(dir_fd);
    return 0;
  }
  const long self = ::getpid();
  const std::time_t now = std::time(nullptr);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const auto pid = temp_name_pid(entry->d_name, temp_stem);
    // This process may still be writing its own temp files, so they stay whatever their age.
    if (!pid || *pid == self) continue;
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // With its pid running, a file 1800 seconds old stays and one of 3600 goes; with the pid gone,
    // age does not matter.
    if (!process_gone(*pid) && now - st.st_mtime < kStaleTempAge) continue;
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

Result<std::string, FileFailure> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK so that opening a FIFO does not hang; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failure(FileFailure::Step::Open);
  auto read = read_open_file_bounded(fd, max_bytes);
  ::close(fd);
  return read;
}

Result<std::string, FileFailure> read_open_file_bounded(int fd, std::size_t max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return failure(FileFailure::Step::NotRegular, S_ISREG(st.st_mode) ? last_error() : std::error_code());
  // Compares the whole file's size, even if the descriptor stands further on. Files that report
  // size 0, as many in /proc do, pass here and are bounded in the loop.
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return failure(FileFailure::Step::TooLarge, std::error_code());
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(FileFailure::Step::Read, last_error());
    }
    if (n == 0) break;
    // The file grew while being read.
    if (data.size() + static_cast<std::size_t>(n) > max_bytes) return failure(FileFailure::Step::TooLarge, std::error_code());
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

std::optional<std::filesystem::path> this_executable() {
  std::error_code ec;
  // The error_code overload turns a failed read into none instead of an exception.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self;
}

}  // namespace kivo::support
