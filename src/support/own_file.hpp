#pragma once
// Files in the user's own folder that the user did not make. A folder that was open to others
// before it was tightened may hold what another user put there (a file, or a link to one): read,
// its content would become the user's settings or keys. Such a file is never read: it is moved
// aside to "<name>.not-own.bak", or a numbered name beside it when that is taken (the name moves,
// nothing is followed, copied or replaced) and standard error says so once.
// Root's plain files (one name, readable) count as the user's own: root can change anything
// anyway, and an earlier `sudo` run leaves such files; the next save replaces them with the
// user's. Standard error says so once for each. One of root's the user cannot read is moved aside as well, so no save replaces it.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/files.hpp"
#include "support/result.hpp"

namespace kivo::support {

inline constexpr const char* kNotOwnSuffix = ".not-own.bak";

// A file of the user's, open for reading; closed when dropped.
class OwnFile {
 public:
  OwnFile(int fd, const struct stat& st) : fd_(fd), st_(st) {}
  OwnFile(OwnFile&& other) noexcept;
  OwnFile& operator=(OwnFile&&) = delete;
  ~OwnFile();
  int fd() const { return fd_; }
  const struct stat& status() const { return st_; }

 private:
  int fd_ = -1;
  struct stat st_ {};
};

enum class LinkAtName { Follow, Refuse };

// Opens `path` when it is the user's own (or root's plain file): the name (a link too) and, through
// a link that may be followed, the file it leads to. One that is not fails with Step::NotOwn after
// it was moved aside; a missing file, or a link that may not be followed, fails as open(2) does
// (Step::Open).
Result<OwnFile, FileFailure> open_own_file(const std::filesystem::path& path, LinkAtName links = LinkAtName::Follow);

// read_file_bounded for a file in the user's folder, through open_own_file.
Result<std::string, FileFailure> read_own_file_bounded(const std::filesystem::path& path, std::size_t max_bytes);

// A file of the user's the user cannot use (mode 0000, too large, not a regular file) would be
// replaced by the next save: it is moved to "<name>.unreadable" (or a numbered name beside it,
// move_aside_to_free_name) and standard error says where, followed by `consequence`. False when it
// could not be moved: it is still at the name then, and standard error says so once, with what
// waits for it to be moved away (`waiting`).
bool set_aside_unreadable(const std::filesystem::path& file, std::string_view consequence,
                          std::string_view waiting = "nothing replaces it");

// Whether a failed read_own_file_bounded left an unusable file of the user's at the name (neither
// missing nor another user's, which open_own_file has moved aside already).
bool is_unusable_own_file(const FileFailure& failure);

}  // namespace kivo::support
