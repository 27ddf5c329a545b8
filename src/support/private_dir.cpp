#include "support/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "support/folder_acl.hpp"
#include "support/home_folder.hpp"
#include "support/private_group.hpp"
#include "support/said_once.hpp"
#include "support/user_namespace.hpp"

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

FolderCheck foreign(std::string problem) { return FolderCheck{FolderCheck::Verdict::Foreign, std::move(problem)}; }


// What an empty path means: the configuration or cache folder could not be resolved.
constexpr const char* kNoHome = "there is no home folder to keep it in";

std::atomic<unsigned long> g_walks{0};

// The groups met on one walk, each judged once (the judgement scans the account databases).
class GroupsOfTheUser {
 public:
  explicit GroupsOfTheUser(uid_t me) : me_(me) {}
  bool alone(gid_t gid) {
    auto it = known_.find(gid);
    if (it == known_.end()) it = known_.emplace(gid, group_is_private_to(me_, gid)).first;
    return it->second;
  }
  uid_t me() const { return me_; }

 private:
  uid_t me_;
  std::map<gid_t, bool> known_;
};

enum class OthersMay { No, ByMode, ByList, Unknown };

// Whether anyone but the folder's owner, the user and root holds `perm` (kAclWrite, kAclSearch)
// on the folder at `path`: others by the mode; the owning group unless it is the user's alone (with
// an access list its own entry, since the mode's group bits then show the list's mask); a named
// user or group in the list.
OthersMay others_may(const std::string& path, const struct stat& st, std::uint16_t perm, GroupsOfTheUser& groups) {
  const FolderAcl acl = read_folder_acl(path);
  if (acl.state == FolderAcl::State::Unreadable) return OthersMay::Unknown;
  if ((st.st_mode & perm) != 0) return OthersMay::ByMode;  // the "other" bits
  std::uint16_t group_perm = (st.st_mode >> 3) & 07;
  if (acl.state == FolderAcl::State::Listed)
    if (const auto owning = acl_owning_group_perm(acl.entries)) group_perm = *owning;
  if ((group_perm & perm) != 0 && !groups.alone(st.st_gid)) return OthersMay::ByMode;
  if (acl.state == FolderAcl::State::Listed &&
      acl_named_grant_others(acl.entries, groups.me(), perm, [&groups](gid_t gid) { return groups.alone(gid); }))
    return OthersMay::ByList;
  return OthersMay::No;
}

// Why others may add, remove or rename entries of the folder at `path`, or empty when they cannot:
// write access for anyone but the user (others_may), without the sticky bit that keeps each entry
// to its owner.
std::string why_changeable_by_others(const std::string& path, const struct stat& st, GroupsOfTheUser& groups) {
  if ((st.st_mode & S_ISVTX) != 0) return {};
  switch (others_may(path, st, kAclWrite, groups)) {
    case OthersMay::No: return {};
    case OthersMay::ByMode: return path + " can be changed by other users";
    case OthersMay::ByList: return path + " can be changed by other users (its access list lets them write)";
    case OthersMay::Unknown: return path + ": its access list cannot be read";
  }
  return {};
}

// A folder of the user's that nobody else may enter: nothing below it can be reached, let alone
// changed, by another user (root is trusted anyway).
bool closed_to_others(const std::string& path, const struct stat& st, GroupsOfTheUser& groups) {
  return st.st_uid == groups.me() && others_may(path, st, kAclSearch, groups) == OthersMay::No;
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
  std::string message(int code) const override {
    if (code == kNoHomeCode) return kNoHome;
    return "the folder, or one on its way, is another user's or others can change it; nothing is kept there";
  }
  static constexpr int kNotOwnCode = 1;
  static constexpr int kNoHomeCode = 2;
};

const FolderErrorCategory& folder_errors() {
  static const FolderErrorCategory category;
  return category;
}

// Once per problem: every command that resolves the folder meets the same one.
void say_refused(const std::string& problem) {
  if (problem == kNoHome) {
    say_once("not kept: there is no home folder (HOME is not set and the password database names none)");
    return;
  }
  say_once(problem + "; settings, keys and updates are kept only in folders of your own");
}

bool strictly_above(const std::string& folder, const std::string& below) {
  if (below.empty() || folder == below) return false;
  return folder == "/" || (below.size() > folder.size() && below.compare(0, folder.size(), folder) == 0 &&
                           below[folder.size()] == '/');
}

std::string without_trailing_slash(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The folder whose ancestors are the system's: the way to it as written and as it resolves.
struct Anchor {
  std::string written;
  std::string resolved;
  bool is_above(const std::string& folder) const {
    return strictly_above(folder, written) || strictly_above(folder, resolved);
  }
  // A link that stands for the anchor itself (a home that is the system's link to where the home
  // really is): part of the way above it.
  bool is_link_to(const std::string& path, const struct stat& st) const {
    if (!S_ISLNK(st.st_mode)) return false;
    if (path == written) return true;
    char* real = ::realpath(path.c_str(), nullptr);
    const bool leads_here = real && !resolved.empty() && resolved == real;
    std::free(real);
    return leads_here;
  }
  // The anchor as it resolves, or a folder in it: the user's to close to others.
  bool holds(const std::string& folder) const {
    return !resolved.empty() && (folder == resolved || strictly_above(resolved, folder));
  }
};

std::optional<Anchor> anchor_at(const fs::path& folder) {
  Anchor anchor{without_trailing_slash(folder.lexically_normal().string()), {}};
  if (char* real = ::realpath(folder.c_str(), nullptr)) {
    anchor.resolved = real;
    std::free(real);
  }
  return anchor;
}

// The home, when `dir` is written as a folder in it.
std::optional<Anchor> home_anchor(const fs::path& dir) {
  const std::optional<fs::path> home = user_home();
  if (!home) return std::nullopt;
  const fs::path normal_home = fs::path(without_trailing_slash(home->lexically_normal().string()));
  const fs::path normal_dir = dir.lexically_normal();
  auto d = normal_dir.begin();
  for (auto h = normal_home.begin(); h != normal_home.end(); ++h, ++d)
    if (d == normal_dir.end() || *d != *h) return std::nullopt;
  return anchor_at(*home);
}

struct Walk {
  FolderCheck check;
  // Some folder above the anchor showed the unknown owner of a user namespace.
  bool leaned_on_system = false;
};

Walk walk(const fs::path& dir, const std::optional<Anchor>& anchor) {
  g_walks.fetch_add(1, std::memory_order_relaxed);
  const std::string text = dir.string();
  if (text.empty()) return {foreign(kNoHome)};
  if (!dir.is_absolute()) return {foreign("refusing " + text + ": not an absolute path")};
  const std::string refusing = "refusing " + text + ": ";
  // Every owner the namespace does not map reads as the user then: no folder can be told the user's.
  if (!own_uid_mapped()) return {foreign(refusing + unmapped_user_note("files") + "; " + map_user_advice())};
  const uid_t me = ::geteuid();
  GroupsOfTheUser groups(me);
  Walk out;
  std::optional<std::optional<uid_t>> unknown_owner;  // asked of /proc only when needed
  auto owned = [&](const std::string& path, const struct stat& st) {
    if (st.st_uid == 0 || st.st_uid == me) return true;
    if (!anchor || !(anchor->is_above(path) || anchor->is_link_to(path, st))) return false;
    if (!unknown_owner) unknown_owner = unmapped_owner_uid();
    if (!*unknown_owner || st.st_uid != **unknown_owner) return false;
    out.leaned_on_system = true;
    return true;
  };

  struct stat root_st {};
  if (::lstat("/", &root_st) != 0) return {foreign(refusing + "/: " + std::strerror(errno))};
  if (!owned("/", root_st)) return {foreign(refusing + "/ belongs to " + owner_text(root_st.st_uid))};
  std::string current = "/";
  struct stat st = root_st;
  // The first folder of the way, in the anchor, that only the user may enter (a 0700 home): what
  // lies below it no one else can reach, so its mode does not matter. Empty while there is none.
  std::string closed;
  auto unreachable = [&](const std::string& folder) { return !closed.empty() && strictly_above(closed, folder); };
  std::deque<std::string> rest;
  push_front_components(rest, text);
  int hops = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      current = parent_of(current);
      if (::lstat(current.c_str(), &st) != 0) return {foreign(refusing + current + ": " + std::strerror(errno))};
      if (!closed.empty() && current != closed && !unreachable(current)) closed.clear();
      continue;
    }
    // Entries of `current` are safe only while no one else can swap them.
    if (!unreachable(current))
      if (std::string why = why_changeable_by_others(current, st, groups); !why.empty()) return {foreign(refusing + why)};
    const std::string next = joined(current, name);
    struct stat next_st {};
    if (::lstat(next.c_str(), &next_st) != 0) {
      if (errno == ENOENT) {
        out.check = FolderCheck{FolderCheck::Verdict::Missing, {}};
        return out;
      }
      return {foreign(refusing + next + ": " + std::strerror(errno))};
    }
    if (!owned(next, next_st)) return {foreign(refusing + next + " belongs to " + owner_text(next_st.st_uid))};
    if (S_ISLNK(next_st.st_mode)) {
      if (++hops > kMaxLinkHops) return {foreign(refusing + "too many links on the way")};
      std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<std::size_t>(n) >= target.size())
        return {foreign(refusing + next + ": the link cannot be read")};
      target.resize(static_cast<std::size_t>(n));
      if (!target.empty() && target.front() == '/') {
        current = "/";
        st = root_st;
        closed.clear();
      }
      push_front_components(rest, target);
      continue;
    }
    if (!S_ISDIR(next_st.st_mode)) return {foreign(refusing + next + " is not a folder")};
    current = next;
    st = next_st;
    if (closed.empty() && anchor && anchor->holds(current) && closed_to_others(current, st, groups)) closed = current;
  }
  if (st.st_uid != me) return {foreign(refusing + current + " belongs to " + owner_text(st.st_uid))};
  out.check = FolderCheck{FolderCheck::Verdict::Own, {}, (st.st_mode & 077) != 0,
                          !unreachable(current) && !why_changeable_by_others(current, st, groups).empty()};
  return out;
}

std::string problem_of_unchangeable(const fs::path& dir, const FolderCheck& check) {
  if (check.verdict == FolderCheck::Verdict::Foreign) return check.problem;
  if (check.verdict == FolderCheck::Verdict::Missing) return "refusing " + dir.string() + ": it does not exist";
  return "refusing " + dir.string() + ": it can be changed by other users";
}

}  // namespace

std::string owner_text(uid_t uid) {
  if (uid == 0) return "root";
  // Root's files and every other user's look the same there: the owner is not known to be another user.
  if (const auto unknown = unmapped_owner_uid(); unknown && *unknown == uid)
    return "an owner unknown in this user namespace (uid " + std::to_string(uid) + ")";
  return "another user (uid " + std::to_string(uid) + ")";
}

FolderCheck check_own_folder(const fs::path& dir) { return walk(dir, home_anchor(dir)).check; }

unsigned long own_folder_walks() { return g_walks.load(std::memory_order_relaxed); }

bool is_own_unchangeable_folder(const fs::path& dir, std::string* problem) {
  const FolderCheck check = check_own_folder(dir);
  if (check.verdict == FolderCheck::Verdict::Own && !check.others_may_change) return true;
  if (problem) *problem = problem_of_unchangeable(dir, check);
  return false;
}

bool is_own_runtime_folder(const fs::path& dir, std::string* problem) {
  const Walk checked = walk(dir, anchor_at(dir));
  const FolderCheck& check = checked.check;
  if (check.verdict == FolderCheck::Verdict::Own && !check.others_may_change) {
    if (!checked.leaned_on_system || !check.open_to_others) return true;
    if (problem) *problem = "refusing " + dir.string() + ": others have access to it";
    return false;
  }
  if (problem) *problem = problem_of_unchangeable(dir, check);
  return false;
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

// Makes the folders missing on the way to `dir`, each the owner's alone, one at a time, so that a
// failure names the folder that could not be made and the owner of the one above it, on standard
// error too.
Prepared make_missing_folders(const fs::path& written) {
  const fs::path dir = without_trailing_slash(written.lexically_normal().string());
  std::vector<fs::path> missing;
  struct stat st {};
  for (fs::path at = dir; !at.empty() && ::lstat(at.c_str(), &st) != 0 && errno == ENOENT; at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    const int made = make_owner_only_folder(*at);
    if (made == 0 || made == EEXIST) continue;
    const std::error_code ec(made, std::generic_category());
    std::string problem = "cannot create " + at->string() + ": " + ec.message();
    const fs::path above = at->parent_path();
    const bool above_known = ::stat(above.c_str(), &st) == 0;
    if (above_known && st.st_uid != ::geteuid()) {
      problem += " (" + above.string() + " belongs to " + owner_text(st.st_uid) + ")";
    } else if (above_known && made == EACCES && (st.st_mode & S_IWUSR) == 0) {
      // One of the user's left unwritable (~/.cache 0500 from a start under umask 0277): said once
      // for the folder, whichever of the program's folders meets it first.
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      problem += " (" + above.string() + " is " + mode + ": not even its owner may create anything in it)";
      say_once(above.string() + " is " + mode + ", so no folder can be made in it: nothing is kept there until " +
               "its owner may write in it (chmod u+w " + above.string() + ")");
      return {ec, problem};
    }
    say_once(problem + "; nothing can be kept there");
    return {ec, problem};
  }
  return {};
}

}  // namespace

int make_owner_only_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0) return errno;
  // A umask can only take bits away: an odd one (0277) would leave the folder unwritable.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) (void)::fchmod(fd, 0700);
    ::close(fd);
  }
  return 0;
}

Status<> make_missing_owner_only_folders(const fs::path& dir) {
  Prepared made = make_missing_folders(dir);
  if (made.code) return fail(made.problem);
  return Done{};
}

namespace {

Prepared prepare_folder(const fs::path& dir) {
  // Nothing is created below a way that is already unsound.
  FolderCheck check = check_own_folder(dir);
  if (check.verdict == FolderCheck::Verdict::Missing) {
    if (Prepared made = make_missing_folders(dir); made.code) return made;
    check = check_own_folder(dir);
  }
  check = tightened(std::move(check), dir);
  if (check.verdict == FolderCheck::Verdict::Own) return {};
  if (check.verdict == FolderCheck::Verdict::Missing) {
    auto code = std::make_error_code(std::errc::no_such_file_or_directory);
    return {code, code.message()};
  }
  say_refused(check.problem);
  if (check.problem == kNoHome) return {std::error_code(FolderErrorCategory::kNoHomeCode, folder_errors()), check.problem};
  return {folder_not_own_error(), check.problem};
}

}  // namespace

Status<> prepare_private_directory(const fs::path& dir) {
  Prepared prepared = prepare_folder(dir);
  if (prepared.code) return fail(prepared.problem);
  return Done{};
}

std::error_code folder_not_own_error() {
  return std::error_code(FolderErrorCategory::kNotOwnCode, folder_errors());
}

std::error_code make_private_directory(const fs::path& dir) { return prepare_folder(dir).code; }

FolderCheck check_folder_for_reading(const fs::path& dir) {
  FolderCheck check = tightened(check_own_folder(dir), dir);
  if (check.verdict == FolderCheck::Verdict::Foreign) say_refused(check.problem);
  return check;
}

JudgedFolder::JudgedFolder(fs::path dir) : path_(std::move(dir)), check_(check_folder_for_reading(path_)) {}

Status<> JudgedFolder::prepare() {
  if (own()) return Done{};
  if (foreign()) return fail(check_.problem);
  Prepared prepared = prepare_folder(path_);
  if (prepared.code) return fail(prepared.problem);
  check_ = FolderCheck{FolderCheck::Verdict::Own, {}};
  return Done{};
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
