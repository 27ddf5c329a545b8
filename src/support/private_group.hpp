#pragma once
// A group that is the user's alone: the user is in it (as the primary group or listed) and no other
// account is, neither listed in the group database nor by its primary group in the password
// database. Write access for such a group gives nobody else a way in, so a folder open to it counts
// as the user's. Its name does not matter: a group named as the user may still be another account's
// primary group, and a secondary group of the user's own is as safe as a private one.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kivo::support {

// Accounts are told apart by uid, not name: a second password entry for the user's uid (an alias)
// is the user, and a listed name the password database does not know is another account.
struct GroupFacts {
  uid_t user_uid = 0;
  gid_t user_primary_gid = 0;
  gid_t group_gid = 0;
  std::vector<std::optional<uid_t>> members;  // listed in the group database; none for an unknown name
  std::vector<uid_t> primary_members;         // accounts whose primary group it is
};

// The decision alone.
bool is_user_private_group(const GroupFacts& facts);

// Looks up `uid`, every entry of `gid` in the group database and every account of the password
// database; false when the user is unknown. The lookups are serialised: the scans share the C
// library's state.
bool group_is_private_to(uid_t uid, gid_t gid);

}  // namespace kivo::support
