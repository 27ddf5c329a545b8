/*
 * Reads a folder's access ACL and answers who gains rights through it. read_folder_acl fetches the
 * raw attribute and has parse_access_acl turn it into entries; the other functions are pure
 * questions on such a list. Each of them applies the mask, since a named or owning-group entry
 * grants only the bits the mask also has: entry 6 under mask 4 gives read, not write.
 */
#include "support/folder_acl.hpp"

#include <sys/xattr.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kivo::support {
namespace {

constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kMaxAclBytes = 64 * 1024;
constexpr const char* kAccessAcl = "system.posix_acl_access";

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

}  // namespace

std::optional<std::vector<AclEntry>> parse_access_acl(std::string_view bytes) {
  // A header plus whole entries: 28 bytes hold three, 30 bytes are refused.
  if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0) return std::nullopt;
  if (little_endian(bytes, 0, 4) != kAclVersion) return std::nullopt;
  std::vector<AclEntry> entries;
  for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
    AclEntry entry;
    entry.tag = static_cast<std::uint16_t>(little_endian(bytes, at, 2));
    entry.perm = static_cast<std::uint16_t>(little_endian(bytes, at + 2, 2));
    entry.id = little_endian(bytes, at + 4, 4);
    switch (entry.tag) {
      case AclEntry::UserObj: case AclEntry::User: case AclEntry::GroupObj:
      case AclEntry::Group: case AclEntry::Mask: case AclEntry::Other: break;
      // One unknown tag refuses the whole list, so read_folder_acl reports Unreadable rather than
      // a list with an entry left out.
      default: return std::nullopt;
    }
    entries.push_back(entry);
  }
  return entries;
}

std::uint16_t acl_mask(const std::vector<AclEntry>& entries) {
  // Without a mask entry nothing limits the named and owning-group entries.
  std::uint16_t mask = 07;
  for (const AclEntry& entry : entries)
    if (entry.tag == AclEntry::Mask) mask = entry.perm;
  return mask;
}

// Pass a single bit as perm: mask and entry are tested separately, and both must have it. Owner,
// owning-group and other entries are not judged here.
bool acl_named_grant_others(const std::vector<AclEntry>& entries, uid_t me, std::uint16_t perm,
                            const std::function<bool(gid_t)>& own_group) {
  if ((acl_mask(entries) & perm) == 0) return false;
  for (const AclEntry& entry : entries) {
    if ((entry.perm & perm) == 0) continue;
    if (entry.tag == AclEntry::User && entry.id != me && entry.id != 0) return true;
    if (entry.tag == AclEntry::Group && !own_group(static_cast<gid_t>(entry.id))) return true;
  }
  return false;
}

bool acl_lets_others_write(const std::vector<AclEntry>& entries, uid_t me, const std::function<bool(gid_t)>& own_group) {
  return acl_named_grant_others(entries, me, kAclWrite, own_group);
}

std::optional<std::uint16_t> acl_owning_group_perm(const std::vector<AclEntry>& entries) {
  for (const AclEntry& entry : entries)
    if (entry.tag == AclEntry::GroupObj) return static_cast<std::uint16_t>(entry.perm & acl_mask(entries));
  return std::nullopt;
}

FolderAcl read_folder_acl(const std::filesystem::path& path) {
  std::string bytes(256, '\0');
  for (;;) {
    const ssize_t n = ::lgetxattr(path.c_str(), kAccessAcl, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS) return {};
    // ERANGE means the buffer was too small. It grows fourfold from 256 to 65536 bytes, and a list
    // that does not fit even then is Unreadable.
    if (errno != ERANGE || bytes.size() >= kMaxAclBytes) return {FolderAcl::State::Unreadable, {}};
    bytes.resize(bytes.size() * 4);
  }
  auto entries = parse_access_acl(bytes);
  if (!entries) return {FolderAcl::State::Unreadable, {}};
  return {FolderAcl::State::Listed, std::move(*entries)};
}

}  // namespace kivo::support
