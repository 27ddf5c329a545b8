#pragma once
// User namespaces that map only some users (rootless sandboxes that keep the user's id) show the
// files of every other user, root included, as owned by the overflow uid. Such an owner proves
// nothing: root's /home and another user's folder look the same.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kivo::support {

// Whether the uid_map text ("<inside> <outside> <count>" lines, as /proc/self/uid_map) maps `uid`.
// Text that cannot be read as such a map maps nothing.
bool uid_map_maps(std::string_view uid_map, uid_t uid);

// The uid that files of unmapped users show in this process's user namespace, when that uid is
// itself unmapped here (so it stands for "someone this namespace does not know"); none in the
// initial namespace, where every uid is mapped, or when /proc cannot tell.
std::optional<uid_t> unmapped_owner_uid();

// Whether the uid_map text maps every uid there is (the initial namespace's "0 0 4294967295").
bool uid_map_maps_all(std::string_view uid_map);

// The overflow uid, when this user namespace maps fewer than all uids: every user it does not map
// shows as that uid, so an owner or peer with it may be anyone, even where the namespace maps the
// uid itself (unshare --map-user=65534 gives the user that very uid). None where every uid is
// mapped (the initial namespace, where the overflow uid is an account like any other) or when
// /proc cannot tell.
std::optional<uid_t> ambiguous_owner_uid();

// How the program's own uid stands in its user namespace. Unmapped (`unshare --user` without a
// map): it reads as the overflow uid, as every unmapped user does. Overflow: the namespace maps the
// user to the overflow uid itself, which every unmapped user shows as too. Either way nothing the
// program finds, a file or a connection, can be told to be the user's.
enum class OwnUidStanding { Distinct, Unmapped, Overflow };
OwnUidStanding own_uid_standing();

// Whether the program's own uid tells the user apart from everyone else (own_uid_standing() is Distinct).
bool own_uid_mapped();

// What is said where the own uid does not tell the user apart: `what` ("files", "connections")
// cannot be told from other users'.
std::string unmapped_user_note(std::string_view what);

// How to run the program so that it does: "run it with the user mapped (...)" or, where the user is
// mapped to the overflow uid, "map the user to another uid (...)".
std::string map_user_advice();

}  // namespace kivo::support
