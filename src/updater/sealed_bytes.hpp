#pragma once
// Bytes handed to a child process through a descriptor of sealed memory: no path leads to them
// and nothing can change them any more, so the child reads exactly what was checked.
#include <string_view>

#include "support/result.hpp"

namespace kivo::app_updater {

class SealedBytes {
 public:
  static support::Result<SealedBytes> make(std::string_view bytes);
  SealedBytes(SealedBytes&& other) noexcept;
  SealedBytes& operator=(SealedBytes&&) = delete;
  ~SealedBytes();

  // Positioned at the first byte.
  int fd() const { return fd_; }

 private:
  explicit SealedBytes(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kivo::app_updater
