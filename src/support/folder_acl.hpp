#pragma once
// POSIX access ACLs on folders. A named entry can give another user or group write access that the
// mode bits do not show (the group bits then show the ACL's mask), so a folder is only closed to
// others' changes when its ACL agrees.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo::support {

struct AclEntry {
  enum Tag : std::uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
  std::uint16_t tag = 0;
  std::uint16_t perm = 0;  // 4 read, 2 write, 1 execute
  std::uint32_t id = 0;    // the named user or group; unused for the other tags
};

// The entries of the system.posix_acl_access attribute in its binary form (a little-endian
// version 2 header, then 8-byte entries); none when the bytes are not such a list.
std::optional<std::vector<AclEntry>> parse_access_acl(std::string_view bytes);

constexpr std::uint16_t kAclWrite = 2;
constexpr std::uint16_t kAclSearch = 1;

// Whether the ACL's named entries give `perm` (kAclWrite, kAclSearch) to anyone but `me` and root:
// a named user entry for someone else, or a named group entry for a group that `own_group` does not
// accept, where the mask leaves it.
bool acl_named_grant_others(const std::vector<AclEntry>& entries, uid_t me, std::uint16_t perm,
                            const std::function<bool(gid_t)>& own_group);
bool acl_lets_others_write(const std::vector<AclEntry>& entries, uid_t me,
                           const std::function<bool(gid_t)>& own_group);

// What the owning group may do: its own entry as the mask limits it. With a list, the mode's group
// bits show the mask, not this. None when the list has no owning-group entry.
std::optional<std::uint16_t> acl_owning_group_perm(const std::vector<AclEntry>& entries);

struct FolderAcl {
  enum class State { None, Listed, Unreadable };
  State state = State::None;
  std::vector<AclEntry> entries;  // Listed only
};

// Reads the access ACL of the folder at `path` (a link is not followed). No ACL (or a file system
// without them) is None; an attribute that cannot be read or parsed is Unreadable, which a careful
// caller treats as open to others.
FolderAcl read_folder_acl(const std::filesystem::path& path);

}  // namespace kivo::support
