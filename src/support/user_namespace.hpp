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

// Whether this program's own uid is one its user namespace maps. Where it is not (`unshare --user`
// without a map), it reads as the overflow uid, as every unmapped user does: nothing the program
// finds, a file or a connection, can be told to be the user's.
bool own_uid_mapped();

// What is said where the own uid is unmapped: `what` ("files", "connections") cannot be told from
// other users', then how to run the program with the user mapped.
std::string unmapped_user_note(std::string_view what);

}  // namespace kivo::support
