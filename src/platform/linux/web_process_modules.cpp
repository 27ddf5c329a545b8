/*
 * Finds the module folder beside the executable and checks its type, owner and mode before handing
 * it out.
 */
#include "platform/linux/web_process_modules.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "support/files.hpp"

namespace kivo::platform::linux_desktop {

ModuleDir trusted_module_dir(const std::filesystem::path& dir) {
  struct stat st {};
  // A failed lstat gives neither path nor reason. A link is judged itself, not its target.
  if (::lstat(dir.c_str(), &st) != 0) return {};
  if (!S_ISDIR(st.st_mode)) return {std::nullopt, dir.string() + " is not a directory"};
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return {std::nullopt, dir.string() + " belongs to another user"};
  // Mode 0775 is refused for its group bit; 0755 passes.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return {std::nullopt, dir.string() + " is writable by others"};
  return {dir, {}};
}

ModuleDir web_process_modules_dir() {
  auto self = support::this_executable();
  if (!self) return {};
  return trusted_module_dir(self->parent_path() / kWebProcessModulesDir);
}

}  // namespace kivo::platform::linux_desktop
