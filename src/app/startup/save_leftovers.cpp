/*
 * Deletes temporary files that interrupted saves left in the configuration folder and its packs
 * folder, and counts them. Files found by name stem are cleared on any start, while the vault's
 * fixed names are touched only by a sole instance.
 */
#include "app/startup/save_leftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/sim/headless_page_storage.hpp"
#include "settings/companion_files.hpp"
#include "settings/credential_store.hpp"
#include "settings/preferences_file.hpp"
#include "shell/optimizer_bounds_file.hpp"
#include "support/files.hpp"
#include "support/private_dir.hpp"

namespace kivo::lib {
namespace {

namespace fs = std::filesystem;

// lstat does not follow links, so a symbolic link or folder under the name is left alone. A
// missing file or failed unlink gives false and is not counted.
bool remove_file(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0;
}

}  // namespace

std::size_t clear_save_leftovers(const fs::path& config_dir, bool sole_instance) {
  if (!support::is_own_unchangeable_folder(config_dir, nullptr)) return 0;
  std::size_t removed = 0;
  for (std::string_view stem : {user_settings::kPreferencesTempStem, credential_store::kVaultCopyTempStem,
                                companion_config::kCompanionTempStem, kBoundsTempStem, platform::sim::kPageStorageTempStem})
    removed += support::clear_stale_temp_files(config_dir, stem);
  const fs::path packs = config_dir / companion_config::kPacksDir;
  // The packs folder is checked separately, since passing the check on its parent says nothing
  // about its own ownership or permissions.
  if (support::is_own_unchangeable_folder(packs, nullptr))
    removed += support::clear_stale_temp_files(packs, companion_config::kCompanionTempStem);
  if (!sole_instance) return removed;
  removed += remove_file(config_dir / credential_store::kVaultTempName) ? 1 : 0;
  // Without the vault, its previous copy may be all that is left of the keys: it stays.
  struct stat vault {};
  if (::lstat((config_dir / credential_store::kVaultFileName).c_str(), &vault) == 0)
    removed += remove_file(config_dir / credential_store::kVaultPreviousName) ? 1 : 0;
  return removed;
}

}  // namespace kivo::lib
