#include "support/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

namespace kivo::support {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;  // as the kernel's own limit

void restrict_entries(const fs::path& dir, int depth) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    restrict_to_owner(entry);
    std::error_code kind_ec;
    if (depth > 0 && it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) restrict_entries(entry, depth - 1);
  }
}

FolderCheck foreign(std::string problem) { return FolderCheck{FolderCheck::Verdict::Foreign, std::move(problem), false}; }

std::string owner_text(uid_t uid) { return uid == 0 ? "root" : "another user (uid " + std::to_string(uid) + ")"; }

// Others may add, remove or rename entries: write access for group or others, without the sticky
// bit that keeps each entry to its owner.
bool changeable_by_others(const struct stat& st) {
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

std::string joined(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

std::string parent_of(const std::string& dir) {
  const std::size_t slash = dir.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

void push_front_components(std::deque<std::string>& rest, const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  rest.insert(rest.begin(), parts.begin(), parts.end());
}

class FolderErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "kivo-folder"; }
  std::string message(int) const override {
    return "the folder, or one on its way, is another user's or others can change it; nothing is kept there";
  }
};

// Once per problem: every command that resolves the folder meets the same one.
void say_refused(const std::string& problem) {
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (said.size() >= 64 || !said.insert(problem).second) return;
  }
  std::fprintf(stderr, "kivo-tovli: %s; settings, keys and updates are kept only in folders of your own\n",
               problem.c_str());
}

}  // namespace

FolderCheck check_own_folder(const fs::path& dir) {
  const std::string text = dir.string();
  if (!dir.is_absolute()) return foreign("refusing " + text + ": not an absolute path");
  const std::string refusing = "refusing " + text + ": ";
  const uid_t me = ::geteuid();
  auto owned = [me](const struct stat& st) { return st.st_uid == 0 || st.st_uid == me; };

  struct stat root_st {};
  if (::lstat("/", &root_st) != 0) return foreign(refusing + "/: " + std::strerror(errno));
  if (!owned(root_st)) return foreign(refusing + "/ belongs to " + owner_text(root_st.st_uid));
  std::string current = "/";
  struct stat st = root_st;
  std::deque<std::string> rest;
  push_front_components(rest, text);
  int hops = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      current = parent_of(current);
      if (::lstat(current.c_str(), &st) != 0) return foreign(refusing + current + ": " + std::strerror(errno));
      continue;
    }
    // Entries of `current` are safe only while no one else can swap them.
    if (changeable_by_others(st)) return foreign(refusing + current + " can be changed by other users");
    const std::string next = joined(current, name);
    struct stat next_st {};
    if (::lstat(next.c_str(), &next_st) != 0) {
      if (errno == ENOENT) return FolderCheck{FolderCheck::Verdict::Missing, {}, false};
      return foreign(refusing + next + ": " + std::strerror(errno));
    }
    if (!owned(next_st)) return foreign(refusing + next + " belongs to " + owner_text(next_st.st_uid));
    if (S_ISLNK(next_st.st_mode)) {
      if (++hops > kMaxLinkHops) return foreign(refusing + "too many links on the way");
      std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<std::size_t>(n) >= target.size())
        return foreign(refusing + next + ": the link cannot be read");
      target.resize(static_cast<std::size_t>(n));
      if (!target.empty() && target.front() == '/') {
        current = "/";
        st = root_st;
      }
      push_front_components(rest, target);
      continue;
    }
    if (!S_ISDIR(next_st.st_mode)) return foreign(refusing + next + " is not a folder");
    current = next;
    st = next_st;
  }
  if (st.st_uid != me) return foreign(refusing + current + " belongs to " + owner_text(st.st_uid));
  return FolderCheck{FolderCheck::Verdict::Own, {}, (st.st_mode & 077) != 0};
}

namespace {

// An own folder that group or others may open loses that access, or is refused.
FolderCheck tightened(FolderCheck check, const fs::path& dir) {
  if (check.verdict == FolderCheck::Verdict::Own && check.open_to_others &&
      restrict_folder_to_owner(dir) != FolderAccess::Private)
    return foreign("refusing " + dir.string() + ": its access cannot be limited to its owner");
  return check;
}

struct Prepared {
  std::error_code code;  // empty on success
  std::string problem;
};

Prepared prepare(const fs::path& dir) {
  // Nothing is created below a way that is already unsound.
  FolderCheck check = check_own_folder(dir);
  if (check.verdict == FolderCheck::Verdict::Missing) {
    std::error_code ec;
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    if (!ec && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) ec = std::error_code(errno, std::generic_category());
    if (ec) return {ec, ec.message()};
    check = check_own_folder(dir);
  }
  check = tightened(std::move(check), dir);
  if (check.verdict == FolderCheck::Verdict::Own) return {};
  if (check.verdict == FolderCheck::Verdict::Missing) {
    auto code = std::make_error_code(std::errc::no_such_file_or_directory);
    return {code, code.message()};
  }
  say_refused(check.problem);
  return {folder_not_own_error(), check.problem};
}

}  // namespace

Status<> prepare_private_directory(const fs::path& dir) {
  Prepared prepared = prepare(dir);
  if (prepared.code) return fail(prepared.problem);
  return Done{};
}

std::error_code folder_not_own_error() {
  static const FolderErrorCategory category;
  return std::error_code(1, category);
}

std::error_code make_private_directory(const fs::path& dir) { return prepare(dir).code; }

FolderCheck check_folder_for_reading(const fs::path& dir) {
  FolderCheck check = tightened(check_own_folder(dir), dir);
  if (check.verdict == FolderCheck::Verdict::Foreign) say_refused(check.problem);
  return check;
}

FolderAccess restrict_folder_to_owner(const fs::path& dir) {
  // Follows a link at the name: the folder it leads to is where the files are kept.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderAccess::Unknown;
  struct stat st {};
  FolderAccess access = FolderAccess::Unknown;
  if (::fstat(fd, &st) == 0) {
    if ((st.st_mode & 077) == 0) {
      access = FolderAccess::Private;
    } else if (st.st_uid != ::geteuid()) {
      // Never change what is not the user's own.
      access = FolderAccess::OpenToOthers;
    } else {
      access = ::fchmod(fd, st.st_mode & 07700) == 0 ? FolderAccess::Private : FolderAccess::OpenToOthers;
    }
  }
  ::close(fd);
  return access;
}

void restrict_to_owner(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & 077) != 0)
    (void)::fchmod(fd, st.st_mode & 07700);
  ::close(fd);
}

void restrict_contents_to_owner(const fs::path& dir) { restrict_entries(dir, 1); }

}  // namespace kivo::support
