#include "support/private_group.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

namespace kivo::support {
namespace {

// getpwuid_r / getgrgid_r with a buffer that grows while the entry does not fit.
template <typename Entry, typename Id, typename Lookup>
bool look_up(Id id, Entry& entry, std::vector<char>& buffer, Lookup lookup) {
  buffer.resize(1024);
  for (;;) {
    Entry* found = nullptr;
    const int err = lookup(id, &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    return err == 0 && found != nullptr;
  }
}

}  // namespace

bool is_user_private_group(const GroupFacts& facts) {
  if (facts.user_name.empty() || facts.group_gid != facts.user_primary_gid || facts.group_name != facts.user_name)
    return false;
  for (const std::string& member : facts.members)
    if (member != facts.user_name) return false;
  return true;
}

bool group_is_private_to(uid_t uid, gid_t gid) {
  passwd pw{};
  std::vector<char> pw_buffer;
  if (!look_up(uid, pw, pw_buffer, ::getpwuid_r)) return false;
  group gr{};
  std::vector<char> gr_buffer;
  if (!look_up(gid, gr, gr_buffer, ::getgrgid_r)) return false;
  GroupFacts facts{pw.pw_name ? pw.pw_name : "", pw.pw_gid, gr.gr_gid, gr.gr_name ? gr.gr_name : "", {}};
  for (char** member = gr.gr_mem; member && *member; ++member) facts.members.emplace_back(*member);
  return is_user_private_group(facts);
}

}  // namespace kivo::support
