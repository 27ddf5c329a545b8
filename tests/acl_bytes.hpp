#pragma once
// POSIX access lists in the binary form of the system.posix_acl_access attribute, as the kernel
// takes and gives it, for tests that write them with setxattr.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "support/folder_acl.hpp"

namespace kivo::test {

constexpr std::uint32_t kNoAclId = 0xFFFFFFFF;

inline std::string acl_bytes(std::initializer_list<support::AclEntry> entries) {
  auto put = [](std::string& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  std::string out;
  put(out, 2, 4);
  for (const support::AclEntry& e : entries) {
    put(out, e.tag, 2);
    put(out, e.perm, 2);
    put(out, e.id, 4);
  }
  return out;
}

}  // namespace kivo::test
