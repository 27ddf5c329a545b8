#pragma once
// A folder of the user's own held open by descriptor from the moment it was judged: whatever later
// happens to its path (a folder on the way swapped for another), what is done through the
// descriptor reaches the folder that was judged, never the one put in its place.
#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace kivo::support {

class HeldFolder {
 public:
  // Prepares `dir` (prepare_private_directory), opens it without following a link at its name, and
  // holds it when the path still leads to that same folder of the user's once it is open.
  static Result<HeldFolder> hold(const std::filesystem::path& dir);

  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&&) = delete;
  ~HeldFolder();

  int fd() const { return fd_; }
  // The path it was judged at: for messages, never for reaching it again.
  const std::filesystem::path& path() const { return path_; }
  // This process's way to `entry` inside the held folder (or the folder itself when empty), through
  // the descriptor ("/proc/self/fd/<n>/<entry>"): a path for in-process calls only, never for a child.
  std::filesystem::path through(const std::filesystem::path& entry = {}) const;

 private:
  HeldFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace kivo::support
