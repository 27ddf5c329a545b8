#pragma once
// The user's own data folder (preferences, keys, statistics, the install id, companion files):
// readable by its owner only. New folders are made 0700 and new files 0600 by their writers; what
// an older version left more open is tightened here.
#include <filesystem>
#include <system_error>

namespace kivo::support {

// Creates `dir` with its missing parents; `dir` itself gets 0700 (before the umask), and an
// existing one loses group and other access (restrict_folder_to_owner); a folder of another user
// that others can open is reported on standard error.
std::error_code make_private_directory(const std::filesystem::path& dir);

enum class FolderAccess { Private, OpenToOthers, Unknown };

// Drops group and other access from the folder `dir` names. A link at the name is followed: the
// folder it leads to is tightened when it is the user's own, and left alone (OpenToOthers) when
// it belongs to someone else.
FolderAccess restrict_folder_to_owner(const std::filesystem::path& dir);

// Drops group and other access from a regular file or folder of that name; links are left alone.
void restrict_to_owner(const std::filesystem::path& path);

// restrict_to_owner for everything in `dir` and in the folders directly inside it.
void restrict_contents_to_owner(const std::filesystem::path& dir);

}  // namespace kivo::support
