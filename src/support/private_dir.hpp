#pragma once
// The user's own data folder (preferences, keys, statistics, the install id, companion files,
// staged updates): readable by its owner only, and never one that someone else could change.
// New folders are made 0700 and new files 0600 by their writers; what an older version left more
// open is tightened here.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/result.hpp"

namespace kivo::support {

// Whether `dir` can hold the user's files. Own: it is a folder of this user, and every folder and
// link on the way to it (links followed) belongs to this user or root, and none of the folders on
// the way can be changed by others (group or other write access only on a sticky folder, where
// nobody else may rename what is not theirs; group write access also when the group is the user's
// alone, see private_group.hpp; no access-list entry lets another user or group write, see
// folder_acl.hpp), except below a folder in the home that only the user may enter, where no one
// else can reach them. Then no other user can swap anything between a check and a use. Missing:
// the way is sound as far as it exists, the rest is not there yet. Foreign: `problem` says which
// step fails.
//
// A folder under the user's home: the folders above the home are the system's. In a user
// namespace that maps only some users they show an unknown owner (user_namespace.hpp), which is
// then accepted for them alone, and for a link that stands for the home itself; the home and what
// lies below it are checked in full, as is every folder of a way that does not lead through the home.
struct FolderCheck {
  enum class Verdict { Own, Missing, Foreign };
  Verdict verdict = Verdict::Foreign;
  std::string problem;
  // Own only: group or others may read, enter or write the folder itself (restrict_folder_to_owner).
  bool open_to_others = false;
  // Own only: others may add, remove or rename entries in the folder itself (same rule as for the
  // folders on the way). Who uses it as it is, without tightening it (a runtime folder), needs false.
  bool others_may_change = false;
};

// check_own_folder, and the folder itself closed to changes by others: where sockets and locks
// may be made and trusted without tightening the folder.
bool is_own_unchangeable_folder(const std::filesystem::path& dir, std::string* problem);
FolderCheck check_own_folder(const std::filesystem::path& dir);

// is_own_unchangeable_folder for the session's runtime folder ($XDG_RUNTIME_DIR), which the
// system makes for the user: the folders above it may show an unknown owner, as those above the
// home do; the folder itself must then be the user's alone (no access for group or others).
bool is_own_runtime_folder(const std::filesystem::path& dir, std::string* problem);

// How messages name the owner of what is not the user's: "root", "another user (uid N)", or, for
// the overflow uid of a user namespace that leaves it unmapped, an owner unknown there.
std::string owner_text(uid_t uid);

// How many walks check_own_folder and its kin have made in this process (for tests).
unsigned long own_folder_walks();

// Makes the folder `dir` (its parent exists) 0700 whatever the umask, as the XDG base-directory
// rules ask of every folder made for the user's data: a ~/.config made 0775 under umask 002 with a
// shared primary group would be refused as one others can change. 0 when made, else the errno
// (EEXIST when something is at the name).
int make_owner_only_folder(const std::filesystem::path& dir);

// Makes the folders missing on the way to `dir` with make_owner_only_folder, without judging the
// way; a failure names the folder that could not be made, as prepare_private_directory does.
Status<> make_missing_owner_only_folders(const std::filesystem::path& dir);

// Creates `dir` with its missing parents (each 0700, make_owner_only_folder), drops group and other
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

// A folder judged once for what one command reads and writes there: whoever resolves the folder
// hands this on, so the way is walked once rather than again for each file. A path converts by
// being judged for reading (check_folder_for_reading).
class JudgedFolder {
 public:
  JudgedFolder(std::filesystem::path dir);  // NOLINT(google-explicit-constructor): judged on the spot
  const std::filesystem::path& path() const { return path_; }
  const FolderCheck& check() const { return check_; }
  bool own() const { return check_.verdict == FolderCheck::Verdict::Own; }
  bool foreign() const { return check_.verdict == FolderCheck::Verdict::Foreign; }
  // Ready for writing: a folder judged Own as it is, a missing one made (prepare_private_directory)
  // and Own from then on; a foreign one fails with its problem.
  Status<> prepare();

 private:
  std::filesystem::path path_;
  FolderCheck check_;
};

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
