#pragma once
// The user's own data folder (preferences, keys, statistics, the install id, companion files,
// staged updates): readable by its owner only, and never one that someone else could change.
// New folders are made 0700 and new files 0600 by their writers; what an older version left more
// open is tightened here.
#include <filesystem>
#include <string>
#include <system_error>

#include "support/result.hpp"

namespace kivo::support {

// Whether `dir` can hold the user's files. Own: it is a folder of this user, and every folder and
// link on the way to it (links followed) belongs to this user or root, and none of the folders on
// the way can be changed by others (group or other write access only on a sticky folder, where
// nobody else may rename what is not theirs). Then no other user can swap anything between a
// check and a use. Missing: the way is sound as far as it exists, the rest is not there yet.
// Foreign: `problem` says which step fails.
struct FolderCheck {
  enum class Verdict { Own, Missing, Foreign };
  Verdict verdict = Verdict::Foreign;
  std::string problem;
  // Own only: group or others may read, enter or write the folder itself (restrict_folder_to_owner).
  bool open_to_others = false;
};
FolderCheck check_own_folder(const std::filesystem::path& dir);

// Creates `dir` with its missing parents (itself 0700 before the umask), drops group and other
// access from it, and checks it with check_own_folder. A folder that is not the user's own is left
// as it is and refused: the failure names what is wrong, and standard error says so.
Status<> prepare_private_directory(const std::filesystem::path& dir);

// prepare_private_directory for callers that keep an error code; a refusal is
// folder_not_own_error() (its text is general: standard error has the details).
std::error_code make_private_directory(const std::filesystem::path& dir);
std::error_code folder_not_own_error();

// Whether files may be read from `dir`: Own (tightened when it was open to others), Missing (there
// is nothing to read), or Foreign, which standard error reports; nothing may be read then.
FolderCheck check_folder_for_reading(const std::filesystem::path& dir);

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
