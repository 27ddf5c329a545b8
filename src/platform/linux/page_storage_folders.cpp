#include "platform/linux/page_storage_folders.hpp"

#include "platform/windows.hpp"
#include "support/private_dir.hpp"

namespace kivo::platform::linux_desktop {

PageStorageFolders prepare_page_storage_folders(std::string_view name) {
  PageStorageFolders out{user_data_dir(name), user_cache_dir(name), {}};
  if (auto data = support::prepare_private_directory(out.data); !data.ok()) return {{}, {}, data.error()};
  if (!support::prepare_private_directory(out.cache).ok()) {
    // Without a cache folder (a ~/.cache left 0500, said once) WebKit's caches go beside the data,
    // so that what the pages store is kept all the same.
    out.cache = out.data / "cache";
    if (auto inside = support::prepare_private_directory(out.cache); !inside.ok()) return {{}, {}, inside.error()};
  }
  return out;
}

}  // namespace kivo::platform::linux_desktop
