#pragma once
// Saves cut short (the program killed mid-write) leave their temporary files beside their
// targets. A start clears the program's own in the configuration folder (the headless pages' kept
// storage and art, up to 7 MiB each, among them) and its packs folder.
#include <cstddef>
#include <filesystem>

namespace kivo::lib {

// Only in a folder of the user's own that nobody else can change (support::check_own_folder). Names that carry a process id go
// when that process is gone (support::clear_stale_temp_files); the vault's fixed temporary names
// only when `sole_instance` (this start holds the instance lock, so no other run of the same files
// can be writing them), and its previous copy only while the vault itself is there. Returns how
// many files were removed.
std::size_t clear_save_leftovers(const std::filesystem::path& config_dir, bool sole_instance);

}  // namespace kivo::lib
