#pragma once
// The backups kept beside user_preferences.json. They may hold API keys (a legacy file kept them
// in clear, a corrupt one can hold anything), so they are owner-only, written as a fresh file that
// is renamed into place (a link planted at their name is replaced, never written through), and a
// migrated backup loses its key fields once the vault holds them.
#include <filesystem>
#include <string_view>

#include "settings/credential_store.hpp"

namespace kivo::user_settings {

// Replaces user_preferences.corrupt.bak with these bytes (already read within the size bound) and
// says so on standard error; best effort.
void back_up_corrupt_text(const std::filesystem::path& dir, std::string_view raw);
// Renames a file that could not be read whole (`why`: too large, not a regular file, unreadable)
// to user_preferences.corrupt.bak, so the next save does not destroy it; nothing is read or copied
// and a link is moved, never followed. A folder at the name stays. Says so on standard error.
void set_aside_unusable_file(const std::filesystem::path& dir, const std::filesystem::path& file,
                             std::string_view why);
// Writes user_preferences.v1.bak unless one exists; best effort.
void back_up_legacy_text(const std::filesystem::path& dir, std::string_view raw);

// Blanks the key fields of user_preferences.v1.bak whose key the vault holds, and makes both
// backups owner-only. Best effort.
void secure_backups(const std::filesystem::path& dir, const credential_store::ApiCredentials& vault_keys);

}  // namespace kivo::user_settings
