#pragma once
// Reads the member list of a .tar.gz in-process so an archive can be judged before any tool
// writes a byte of it: member names, types and link targets (GNU long names and pax paths too).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace kivo::app_updater {

struct TarMember {
  std::string name;
  char type = '0';  // the header's type flag ('\0' read as '0')
  std::string link_target;
};

// Fails with a description when the stream is not a readable gzip-compressed tar.
support::Result<std::vector<TarMember>> list_tar_gz_members(const std::filesystem::path& archive);

// The first member that could write outside the extraction directory or is not a plain file,
// directory or contained link, with the reason; nullopt when every member is safe.
std::optional<std::string> find_unsafe_member(const std::vector<TarMember>& members);

// Distinct top-level names of the members ("./" prefixes ignored).
std::vector<std::string> top_level_names(const std::vector<TarMember>& members);

}  // namespace kivo::app_updater
