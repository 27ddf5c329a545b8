#pragma once
// What lies inside a folder of the user's that was once open to others (an older version made it
// with the umask's modes): while it was open, another user could put a folder of their own, or a
// link to one, at a name the program's libraries use, and read or plant what is kept there. Closing
// the folder keeps them out from then on; what they left is judged here before anything is used.
#include <cstddef>
#include <filesystem>
#include <string>

namespace kivo::support {

struct ContentsVerdict {
  std::size_t set_aside = 0;  // entries moved aside
  // Not empty when something not the user's own could not be moved aside, or the folder could not
  // be walked: nothing in it may be used then.
  std::string refused;
};

// Walks `dir`, a folder judged the user's own and closed to others, from the top down: each folder of
// the user's is made 0700 before its entries are read (so nothing in it can be swapped once judged),
// each regular file of the user's 0600 (a umask 0277 leaves them unwritable for the owner too),
// through a descriptor of it, and only when it has no other hard link (one elsewhere keeps its
// mode). A link of the user's to a folder only the user can change (support::
// is_own_unchangeable_folder: hers on another disk) stands for that folder and is judged as one; a
// folder reached twice is walked once. Anything else (another user's or root's entry, any other
// link, a pipe, a device) is moved aside to "<name>.not-own.bak" (a free name, nothing followed or
// replaced) and standard error says so once.
// What an earlier walk set aside stays as it is. More than `max_entries` entries is refused.
ContentsVerdict keep_contents_own(const std::filesystem::path& dir, std::size_t max_entries = 100000);

}  // namespace kivo::support
