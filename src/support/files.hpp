#pragma once
// File helpers for user data: atomic publication (never a half-written file) and bounded reads.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "support/result.hpp"

namespace kivo::support {

struct FileFailure {
  enum class Step { CreateTemp, Write, Sync, Publish, Open, Read, TooLarge, NotRegular };
  Step step;
  std::error_code code;  // errc::file_exists when a create-only publish met an existing file
  std::string message() const;
};

struct PublishOptions {
  // Temp files are named ".{temp_stem}-{pid}-{n}.tmp" in the target's directory.
  std::string temp_stem = "kivo";
  // A fixed temp name instead (callers serialise their own writers): a leftover of that name is
  // removed first, so the file is always created fresh with `mode`.
  std::string temp_name;
  unsigned mode = 0644;
  // Link instead of rename: never replaces an existing target.
  bool create_only = false;
};

// Writes bytes to an exclusive temp file next to target, flushes it to disk and moves it over
// target (or links it for create-only). On failure the temp file is removed and target untouched.
Status<FileFailure> publish_atomically(const std::filesystem::path& target, std::string_view bytes,
                                       const PublishOptions& options = {});

// Reads a regular file of at most max_bytes; a larger one fails with Step::TooLarge without being
// read entirely; FIFOs and devices are refused.
Result<std::string, FileFailure> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace kivo::support
