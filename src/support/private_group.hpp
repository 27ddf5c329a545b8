#pragma once
// A user private group: the user's primary group, named as the user, with no other member. Write
// access for such a group gives nobody else a way in, so a folder open to it counts as the user's.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kivo::support {

struct GroupFacts {
  std::string user_name;
  gid_t user_primary_gid = 0;
  gid_t group_gid = 0;
  std::string group_name;
  std::vector<std::string> members;
};

// The decision alone. The name must match: the group file lists supplementary members only, and
// a group named as its user is by convention nobody else's primary group.
bool is_user_private_group(const GroupFacts& facts);

// Looks up `uid` and `gid` in the password and group databases; false when either is unknown.
bool group_is_private_to(uid_t uid, gid_t gid);

}  // namespace kivo::support
