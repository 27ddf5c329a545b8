#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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

Status<FileFailure> publish_atomically(const std::filesystem::path& target, std::string_view bytes,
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

  auto abandon = [&](FileFailure::Step step) {
    auto code = last_error();
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return failure(step, code);
  };
  if (!write_all(fd, bytes)) return abandon(FileFailure::Step::Write);
  if (::fsync(fd) != 0) return abandon(FileFailure::Step::Sync);
  if (::close(fd) != 0) {
    fd = -1;
    return abandon(FileFailure::Step::Sync);
  }
  fd = -1;
  if (options.create_only) {
    if (::link(temp.c_str(), target.c_str()) != 0) return abandon(FileFailure::Step::Publish);
    ::unlink(temp.c_str());
  } else if (::rename(temp.c_str(), target.c_str()) != 0) {
    return abandon(FileFailure::Step::Publish);
  }
  sync_directory(dir);
  return Done{};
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

}  // namespace kivo::support
