#pragma once
// File helpers for user data: atomic publication (never a half-written file) and bounded reads.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "support/result.hpp"

namespace kivo::support {

struct FileFailure {
  // NotOwn: a file in the user's folder that another user made (own_file.hpp).
  enum class Step { CreateTemp, Write, Sync, Publish, Open, Read, TooLarge, NotRegular, NotOwn };
  Step step;
  std::error_code code;  // errc::file_exists when a create-only publish met an existing file
  // CreateTemp: the folder the temporary file was to be made in, which the message names (a
  // read-only home or a folder of the user's without write access fails there, past its check).
  std::filesystem::path folder;
  // Write, Sync, Publish: the file being saved, which the message names (a full disk fails there).
  std::filesystem::path file;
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

// A file written and flushed to disk under a temporary name next to its target, not yet in place.
// Two files can be staged and then committed one after the other, so that a failure while writing
// either leaves both targets untouched. Dropping an uncommitted file removes its temporary name.
class StagedFile {
 public:
  // `fill` writes the content to the open descriptor; false means it failed with errno set. A full
  // disk (or quota) is also said once on standard error, naming the file.
  static Result<StagedFile, FileFailure> stage(const std::filesystem::path& target,
                                               const std::function<bool(int fd)>& fill,
                                               const PublishOptions& options = {});
  static Result<StagedFile, FileFailure> stage(const std::filesystem::path& target, std::string_view bytes,
                                               const PublishOptions& options = {});

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  // Moves the temp file over the target (links it for create-only) and syncs the directory.
  Status<FileFailure> commit();

 private:
  StagedFile(std::filesystem::path target, std::filesystem::path temp, bool create_only);
  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty once committed or moved from
  bool create_only_ = false;
};

// Writes bytes to an exclusive temp file next to target, flushes it to disk and moves it over
// target (or links it for create-only). On failure the temp file is removed and target untouched.
// A link at the target's name is replaced, never followed.
Status<FileFailure> publish_atomically(const std::filesystem::path& target, std::string_view bytes,
                                       const PublishOptions& options = {});

// The same for a copy of a regular file (followed if `source` is a link), streamed so that a
// large file costs no memory; FIFOs and devices are refused with Step::NotRegular.
Status<FileFailure> publish_copy_atomically(const std::filesystem::path& target, const std::filesystem::path& source,
                                            const PublishOptions& options = {});

// Renames `from` to `to` in the same folder (replacing `to`): the name moves, not the content, so
// a link is moved rather than followed and a file of any size is kept at no cost.
Status<FileFailure> move_aside(const std::filesystem::path& from, const std::filesystem::path& to);

// move_aside that never replaces anything: `to` when that name is free, else the first free one of
// "<stem>.2<extension>", "<stem>.3<extension>", … (so "a.json.not-own.bak" gives "a.json.not-own.2.bak").
// Returns the name `from` now has; fails with errc::file_exists when no name is left.
Result<std::filesystem::path, FileFailure> move_aside_to_free_name(const std::filesystem::path& from,
                                                                   const std::filesystem::path& to);

// Removes, in `dir`, the temp files ".{temp_stem}-{pid}-{n}.tmp" that writers killed mid-write left
// behind: regular files only (links and anything else stay), of a process that is gone, or older
// than an hour. Never one of this process. Returns how many were removed.
std::size_t clear_stale_temp_files(const std::filesystem::path& dir, std::string_view temp_stem);

// Reads a regular file of at most max_bytes; a larger one fails with Step::TooLarge without being
// read entirely; FIFOs and devices are refused.
Result<std::string, FileFailure> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes);

// The same for a descriptor open for reading (left open), read from where it stands.
Result<std::string, FileFailure> read_open_file_bounded(int fd, std::size_t max_bytes);

// The running program's own file (/proc/self/exe), or none where it cannot be read.
std::optional<std::filesystem::path> this_executable();

}  // namespace kivo::support
