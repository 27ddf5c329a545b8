#pragma once
// Where WebKit keeps what the pages store (local storage: the custom roles, the preferences
// mirror, ...) and its caches. Left to itself WebKit makes these folders, and the ones on the way,
// with the umask's modes: under umask 002 a shared group could swap them. The program makes them
// 0700 and judges them, and what is inside them, as it judges the configuration folder, before
// WebKit is handed them.
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo::platform::linux_desktop {

// The folders' name: the one WebKit gave them after the program's name, so that what an earlier
// version kept is still found.
inline constexpr std::string_view kPageStorageName = "kivo-tovli-desktop";

struct PageStorageFolders {
  std::filesystem::path data;   // in $XDG_DATA_HOME, or ~/.local/share
  std::filesystem::path cache;  // in $XDG_CACHE_HOME, or ~/.cache; "cache" in `data` when that is refused
  // Why nothing is kept (both paths empty then): the data folder could not be made, or is not the
  // user's own.
  std::string refused;
};

// Makes both folders (0700, with the missing folders on the way), limits an older one to its
// owner, and judges them (support::prepare_private_directory) and what they hold
// (support::keep_contents_own: another user's entries and links are moved aside, the user's
// folders made 0700 and files 0600). Takes the owner's bits out of the process's umask, so that
// what WebKit makes inside stays writable by its owner.
PageStorageFolders prepare_page_storage_folders(std::string_view name = kPageStorageName);

}  // namespace kivo::platform::linux_desktop
