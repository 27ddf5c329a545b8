#include "support/private_group.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace kivo::support {
namespace {

// getpwent and getgrent walk state shared by the whole process.
std::mutex g_database_scan;

// The password entry of `uid` (found by uid), or of `name` (by name); none when there is none.
std::optional<passwd> lookup_user(std::vector<char>& buffer, const std::function<int(passwd&, passwd*&)>& find) {
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int err = find(entry, found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (err != 0 || !found) return std::nullopt;
    return entry;
  }
}

std::optional<gid_t> primary_gid_of(uid_t uid) {
  std::vector<char> buffer(1024);
  const auto entry = lookup_user(buffer, [&](passwd& e, passwd*& found) {
    return ::getpwuid_r(uid, &e, buffer.data(), buffer.size(), &found);
  });
  if (!entry) return std::nullopt;
  return entry->pw_gid;
}

std::optional<uid_t> uid_of(const std::string& name) {
  std::vector<char> buffer(1024);
  const auto entry = lookup_user(buffer, [&](passwd& e, passwd*& found) {
    return ::getpwnam_r(name.c_str(), &e, buffer.data(), buffer.size(), &found);
  });
  if (!entry) return std::nullopt;
  return entry->pw_uid;
}

// The end of a scan, or false when it broke off (a member could be missed then). What the C library
// leaves in errno at the end differs between backends; these are the "no more entries" ones.
bool scan_ended() { return errno == 0 || errno == ENOENT || errno == ESRCH || errno == EBADF || errno == EPERM; }

// Every entry with this gid: a group may be written on more than one line.
bool add_listed_members(gid_t gid, std::vector<std::string>& members) {
  ::setgrent();
  errno = 0;
  while (group* entry = ::getgrent()) {
    if (entry->gr_gid == gid)
      for (char** member = entry->gr_mem; member && *member; ++member) members.emplace_back(*member);
    errno = 0;
  }
  const bool ended = scan_ended();
  ::endgrent();
  return ended;
}

bool add_primary_members(gid_t gid, std::vector<uid_t>& members) {
  ::setpwent();
  errno = 0;
  while (passwd* entry = ::getpwent()) {
    if (entry->pw_gid == gid) members.push_back(entry->pw_uid);
    errno = 0;
  }
  const bool ended = scan_ended();
  ::endpwent();
  return ended;
}

}  // namespace

bool is_user_private_group(const GroupFacts& facts) {
  const auto is_user = [&](const std::optional<uid_t>& uid) { return uid == facts.user_uid; };
  const bool user_in =
      facts.user_primary_gid == facts.group_gid || std::any_of(facts.members.begin(), facts.members.end(), is_user);
  return user_in && std::all_of(facts.members.begin(), facts.members.end(), is_user) &&
         std::all_of(facts.primary_members.begin(), facts.primary_members.end(),
                     [&](uid_t uid) { return uid == facts.user_uid; });
}

bool group_is_private_to(uid_t uid, gid_t gid) {
  const auto primary = primary_gid_of(uid);
  if (!primary) return false;
  GroupFacts facts{uid, *primary, gid, {}, {}};
  std::vector<std::string> listed;
  const std::lock_guard<std::mutex> lock(g_database_scan);
  if (!add_listed_members(gid, listed) || !add_primary_members(gid, facts.primary_members)) return false;
  for (const std::string& name : listed) facts.members.push_back(uid_of(name));
  return is_user_private_group(facts);
}

}  // namespace kivo::support
