#include "platform/linux/page_storage_folders.hpp"

#include <sys/stat.h>

#include "platform/windows.hpp"
#include "support/folder_contents.hpp"
#include "support/private_dir.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// WebKit makes the folders and files inside the storage with the umask's modes: under umask 0277 a
// folder 0500 that not even its owner may write, so nothing would be kept. A umask never takes the
// owner's own access here; what it takes from group and others stays taken. The mask passes 077
// on the way, never anything more open.
void keep_owner_access_in_umask() {
  const mode_t mask = ::umask(077);
  ::umask(mask & 077);
}

}  // namespace

PageStorageFolders prepare_page_storage_folders(std::string_view name) {
  keep_owner_access_in_umask();
  PageStorageFolders out{user_data_dir(name), user_cache_dir(name), {}};
  if (auto data = support::prepare_private_directory(out.data); !data.ok()) return {{}, {}, data.error()};
  if (!support::prepare_private_directory(out.cache).ok()) {
    // Without a cache folder (a ~/.cache left 0500, said once) WebKit's caches go beside the data,
    // so that what the pages store is kept all the same.
    out.cache = out.data / "cache";
    if (auto inside = support::prepare_private_directory(out.cache); !inside.ok()) return {{}, {}, inside.error()};
  }
  // A folder an older version left open may hold what another user put there (a link or a folder
  // of theirs at `localstorage`): set aside before WebKit is handed it; where that cannot be done,
  // nothing is kept.
  for (const auto* dir : {&out.data, &out.cache})
    if (std::string refused = support::keep_contents_own(*dir).refused; !refused.empty()) return {{}, {}, refused};
  return out;
}

}  // namespace kivo::platform::linux_desktop
