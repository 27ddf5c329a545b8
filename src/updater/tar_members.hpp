#pragma once
// Reads the member list of a .tar.gz held in memory (the bytes whose signature verified) so an
// archive can be judged before any tool writes a byte of it: member names, types and link
// targets (GNU long names and pax records too).
// The reader follows the member data the way tar does and refuses what it cannot follow exactly:
// a pax field other than path, linkpath, size and the times, owners and comment; data on a link
// or directory; a second pax or long-name record for one member. So the list it judges is the
// list tar extracts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kivo::app_updater {

struct TarMember {
  std::string name;
  char type = '0';  // the header's type flag ('\0' read as '0')
  std::string link_target;
  std::uint64_t size = 0;  // bytes of data tar writes for it (the pax size when one is given)
};

// What one update archive may unpack to: far above a release bundle, far below a full disk.
struct TarLimits {
  std::uint64_t max_unpacked_bytes = 512ull << 20;  // 512 MiB of member data
  std::size_t max_members = 10'000;                  // headers of every kind
};

// Fails with a description when the stream is not a readable gzip-compressed tar, uses what the
// reader refuses, or goes beyond the limits (checked on the declared sizes, before any data is read).
support::Result<std::vector<TarMember>> list_tar_gz_members(std::string_view archive, const TarLimits& limits = {});

// The first member that could write outside the extraction directory or is not a plain file,
// directory or contained link, with the reason; nullopt when every member is safe.
std::optional<std::string> find_unsafe_member(const std::vector<TarMember>& members);

// Distinct top-level names of the members ("./" prefixes ignored).
std::vector<std::string> top_level_names(const std::vector<TarMember>& members);

}  // namespace kivo::app_updater
