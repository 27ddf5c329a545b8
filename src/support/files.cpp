#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace kivo::support {
namespace {

std::atomic<unsigned long long> g_temp_counter{0};

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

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
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string FileFailure::message() const {
  const char* what = "";
  switch (step) {
    case Step::CreateTemp: what = "cannot create temporary file"; break;
    case Step::Write: what = "cannot write temporary file"; break;
    case Step::Sync: what = "cannot flush temporary file"; break;
    case Step::Publish: what = "cannot move file into place"; break;
    case Step::Open: what = "cannot open file"; break;
    case Step::Read: what = "cannot read file"; break;
    case Step::TooLarge: what = "file too large"; break;
    case Step::NotRegular: what = "not a regular file"; break;
  }
  return code ? std::string(what) + ": " + code.message() : std::string(what);
}

StagedFile::StagedFile(std::filesystem::path target, std::filesystem::path temp, bool create_only)
    : target_(std::move(target)), temp_(std::move(temp)), create_only_(create_only) {}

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
  if (!options.temp_name.empty()) {
    temp = dir / options.temp_name;
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.mode);
    if (fd < 0) return failure(FileFailure::Step::CreateTemp);
  }
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = dir / ("." + options.temp_stem + "-" + std::to_string(::getpid()) + "-" +
                  std::to_string(g_temp_counter.fetch_add(1)) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
    if (fd < 0 && errno != EEXIST) return failure(FileFailure::Step::CreateTemp);
  }
  if (fd < 0) return failure(FileFailure::Step::CreateTemp);

  StagedFile staged(target, temp, options.create_only);
  auto abandon = [&](FileFailure::Step step) {
    auto code = last_error();
    if (fd >= 0) ::close(fd);
    return failure(step, code);
  };
  if (!fill(fd)) return abandon(FileFailure::Step::Write);
  if (::fsync(fd) != 0) return abandon(FileFailure::Step::Sync);
  if (::close(fd) != 0) {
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
    if (::link(temp_.c_str(), target_.c_str()) != 0) return failure(FileFailure::Step::Publish);
    ::unlink(temp_.c_str());
  } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return failure(FileFailure::Step::Publish);
  }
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
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return failure(FileFailure::Step::Open);
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return failure(FileFailure::Step::NotRegular, std::error_code());
  }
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

Result<std::string, FileFailure> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK so that opening a FIFO does not hang; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failure(FileFailure::Step::Open);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    auto code = last_error();
    ::close(fd);
    return failure(FileFailure::Step::NotRegular, S_ISREG(st.st_mode) ? code : std::error_code());
  }
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return failure(FileFailure::Step::TooLarge, std::error_code());
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto code = last_error();
      ::close(fd);
      return failure(FileFailure::Step::Read, code);
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > max_bytes) {
      // The file grew while being read.
      ::close(fd);
      return failure(FileFailure::Step::TooLarge, std::error_code());
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

std::optional<std::filesystem::path> this_executable() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return self;
}

}  // namespace kivo::support
