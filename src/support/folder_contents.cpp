#include "support/folder_contents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/own_file.hpp"
#include "support/private_dir.hpp"
#include "support/said_once.hpp"

namespace kivo::support {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxDepth = 32;

// "<name>.not-own.bak" and the numbered names beside it: already set aside, never used.
bool set_aside_name(const std::string& name) {
  const auto mark = name.find(".not-own.");
  return mark != std::string::npos && name.size() >= 4 && name.compare(name.size() - 4, 4, ".bak") == 0;
}

// A link of the user's to a folder that only the user can change (one of hers on another disk) is
// where she keeps it: it stands for that folder. Another user's link, or one to a folder others can
// change, is not hers to use.
bool own_link_to_own_folder(const fs::path& entry, const struct stat& st, uid_t me) {
  return S_ISLNK(st.st_mode) && st.st_uid == me && is_own_unchangeable_folder(entry, nullptr);
}

// 0600 through a descriptor of the file (never its name again), and only while the storage holds
// its one name: a hard link to a file of the user's elsewhere (a script 0755) keeps its mode.
void close_own_file(const fs::path& entry, uid_t me) {
  const int fd = ::open(entry.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me && st.st_nlink == 1 &&
      (st.st_mode & 07777) != 0600) {
    // fchmod refuses an O_PATH descriptor (a file 0000 opens no other way); its /proc name is the same file.
    const std::string by_fd = "/proc/self/fd/" + std::to_string(fd);
    (void)::chmod(by_fd.c_str(), 0600);
  }
  ::close(fd);
}

std::string why_not_own(const struct stat& st, uid_t me) {
  if (S_ISLNK(st.st_mode)) return "is a link";
  if (st.st_uid != me) return "belongs to " + owner_text(st.st_uid);
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return "is neither a file nor a folder";
  return {};
}

struct Walk {
  uid_t me = ::geteuid();
  std::size_t max_entries;
  std::size_t seen = 0;
  std::set<std::pair<dev_t, ino_t>> walked;
  ContentsVerdict verdict;

  bool set_aside(const fs::path& entry, const std::string& why) {
    fs::path aside = entry;
    aside += kNotOwnSuffix;
    auto moved = move_aside_to_free_name(entry, aside);
    if (!moved.ok()) {
      verdict.refused = entry.string() + " " + why + " and cannot be moved aside (" + moved.error().message() + ")";
      return false;
    }
    ++verdict.set_aside;
    say_once(entry.string() + " " + why + ": it is not used, and was moved aside to " + moved->filename().string());
    return true;
  }

  // `dir` is the user's and no one else may change it: its entries stay what lstat shows.
  bool folder(const fs::path& dir, int depth) {
    if (depth > kMaxDepth) {
      verdict.refused = dir.string() + ": folders nested too deep";
      return false;
    }
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (++seen > max_entries) {
        verdict.refused = dir.string() + ": more than " + std::to_string(max_entries) + " entries";
        return false;
      }
      entries.push_back(it->path());
    }
    if (ec) {
      verdict.refused = dir.string() + ": " + ec.message();
      return false;
    }
    for (const fs::path& entry : entries) {
      if (set_aside_name(entry.filename().string())) continue;
      struct stat st {};
      if (::lstat(entry.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;
        verdict.refused = entry.string() + ": " + std::strerror(errno);
        return false;
      }
      const bool linked = own_link_to_own_folder(entry, st, me);
      if (linked && ::stat(entry.c_str(), &st) != 0) {
        verdict.refused = entry.string() + ": " + std::strerror(errno);
        return false;
      }
      if (const std::string why = why_not_own(st, me); !why.empty()) {
        if (!set_aside(entry, why)) return false;
        continue;
      }
      if (S_ISREG(st.st_mode)) {
        if ((st.st_mode & 07777) != 0600) close_own_file(entry, me);
        continue;
      }
      // A folder reached again (through a link of the user's) was judged already.
      if (!walked.insert({st.st_dev, st.st_ino}).second) continue;
      // Closed before its entries are read: from then on no one else can add, swap or rename them.
      if ((st.st_mode & 07777) != 0700 && ::chmod(entry.c_str(), 0700) != 0) {
        verdict.refused = entry.string() + ": cannot limit it to its owner (" + std::strerror(errno) + ")";
        return false;
      }
      if (!folder(entry, depth + 1)) return false;
    }
    return true;
  }
};

}  // namespace

ContentsVerdict keep_contents_own(const fs::path& dir, std::size_t max_entries) {
  Walk walk;
  walk.max_entries = max_entries;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) walk.walked.insert({st.st_dev, st.st_ino});
  (void)walk.folder(dir, 0);
  return walk.verdict;
}

}  // namespace kivo::support
