#include "support/private_group.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

namespace kivo::support {
namespace {

// getpwent and getgrent walk state shared by the whole process.
std::mutex g_database_scan;

std::optional<std::pair<std::string, gid_t>> user_entry(uid_t uid) {
  std::vector<char> buffer(1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int err = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (err != 0 || !found || !found->pw_name) return std::nullopt;
    return std::make_pair(std::string(found->pw_name), found->pw_gid);
  }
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

bool add_primary_members(gid_t gid, std::vector<std::string>& members) {
  ::setpwent();
  errno = 0;
  while (passwd* entry = ::getpwent()) {
    if (entry->pw_gid == gid) members.emplace_back(entry->pw_name ? entry->pw_name : "");
    errno = 0;
  }
  const bool ended = scan_ended();
  ::endpwent();
  return ended;
}

}  // namespace

bool is_user_private_group(const GroupFacts& facts) {
  if (facts.user_name.empty()) return false;
  const auto is_user = [&](const std::string& name) { return name == facts.user_name; };
  const bool user_in =
      facts.user_primary_gid == facts.group_gid || std::any_of(facts.members.begin(), facts.members.end(), is_user);
  return user_in && std::all_of(facts.members.begin(), facts.members.end(), is_user) &&
         std::all_of(facts.primary_members.begin(), facts.primary_members.end(), is_user);
}

bool group_is_private_to(uid_t uid, gid_t gid) {
  const auto user = user_entry(uid);
  if (!user) return false;
  GroupFacts facts{user->first, user->second, gid, {}, {}};
  const std::lock_guard<std::mutex> lock(g_database_scan);
  return add_listed_members(gid, facts.members) && add_primary_members(gid, facts.primary_members) &&
         is_user_private_group(facts);
}

}  // namespace kivo::support
