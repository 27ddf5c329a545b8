/*
 * Copies bytes into an anonymous memory file, seals it and hands out its descriptor, which the
 * object owns and closes.
 */
#include "updater/sealed_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace kivo::app_updater {

support::Result<SealedBytes> SealedBytes::make(std::string_view bytes) {
  const int fd = ::memfd_create("kivo-verified-release", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return support::fail(std::string("memfd_create: ") + std::strerror(errno));
  // Owns fd from here on, so the failure returns below close it.
  SealedBytes sealed(fd);
  for (std::string_view left = bytes; !left.empty();) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return support::fail(std::string("write: ") + std::strerror(n < 0 ? errno : EIO));
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  // Sealing must follow the writes, which F_SEAL_WRITE would refuse; the rewind undoes the offset
  // they left at the end.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
      ::lseek(fd, 0, SEEK_SET) != 0)
    return support::fail(std::string("seal: ") + std::strerror(errno));
  return sealed;
}

// The -1 left in other keeps its destructor from closing the moved descriptor.
SealedBytes::SealedBytes(SealedBytes&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SealedBytes::~SealedBytes() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kivo::app_updater
