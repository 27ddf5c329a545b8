#pragma once
// The pages' host name kept for a configuration folder, so that the browser's storage for the
// pages (skin, custom art) is the same origin after a restart. The name is as secret as the
// token: it lives in a file of the private configuration folder that only its owner may read,
// and it belongs to one port: a run on another port makes a new name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace kivo::platform::sim {

struct KeptOrigin {
  std::string name;  // 32 lower-case hex digits (the host is <name>.localhost)
  std::uint16_t port = 0;
};

// The kept origin, or none when the file is missing, malformed, a link, not a regular file of
// this user, or readable by anyone else (then it is not trusted and a new one replaces it). One of
// another user's is moved aside unread (support/own_file.hpp).
std::optional<KeptOrigin> read_kept_origin(const std::filesystem::path& file);

// Replaces the file atomically, created 0600 in a private folder.
support::Status<> keep_origin(const std::filesystem::path& file, const KeptOrigin& origin);

}  // namespace kivo::platform::sim
