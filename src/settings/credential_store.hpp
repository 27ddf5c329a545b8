#pragma once
// The two API keys of the prompt optimizer, kept out of the preferences file: a masked vault file
// (always written) and, when the keychain switch is on, a second copy in the OS keychain. The
// masking is a fixed transformation; it keeps keys out of casual sight, it is not encryption.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain.hpp"
#include "support/files.hpp"
#include "support/private_dir.hpp"
#include "support/result.hpp"

namespace kivo::credential_store {

inline constexpr std::string_view kVaultFileName = "credentials.vault.json";
inline constexpr std::string_view kVaultTempName = ".credentials.vault.json.tmp";
// Copies of the vault (a backup, or the previous vault where it cannot be linked) are staged as
// ".kivo-vault-<pid>-<n>.tmp".
inline constexpr std::string_view kVaultCopyTempStem = "kivo-vault";
// The previous vault while a new one is being put in place, so a failed save can restore it.
inline constexpr std::string_view kVaultPreviousName = ".credentials.vault.json.prev";
// A copy of a vault that could not be read, made before anything replaces it (owner-only).
inline constexpr std::string_view kVaultBackupName = "credentials.vault.corrupt.bak";
inline constexpr std::string_view kDeepseekAccount = "deepseek_api_key";
inline constexpr std::string_view kCustomAccount = "custom_api_key";
// The environment switch; only the exact value "1" turns the keychain on.
inline constexpr std::string_view kKeychainSwitch = "KIVO_USE_OS_KEYCHAIN";

struct ApiCredentials {
  std::string deepseek;  // the default provider's key
  std::string custom;    // the custom endpoint's key
  bool has_any_key() const;
  bool operator==(const ApiCredentials&) const = default;
};

// Which keychain to use, if any. `store` null: the switch is off.
struct KeychainUse {
  platform::Keychain* store = nullptr;
  std::string service;  // bundle identifier + ".credentials"
  bool on() const { return store != nullptr; }
};

// The switch value as read from the environment: on only for exactly "1".
bool keychain_switch_on(const std::optional<std::string>& value);
// The keychain service of a bundle identifier.
std::string keychain_service(std::string_view bundle_identifier);

std::string seal_secret(std::string_view key);
// The key, or the empty string for anything that is not a sealed UTF-8 text.
std::string unseal_secret(std::string_view hex);

struct VaultRead {
  ApiCredentials keys;
  // A vault exists but it, or one of its keys, could not be read: its keys load as empty, and
  // a save must not take that emptiness for the user's wish.
  bool damaged = false;
};

// The keys of a vault file's text (no keychain).
VaultRead parse_vault_text(std::string_view text);

// Never fails: an unreadable or malformed vault gives empty keys; a non-blank keychain item
// replaces the vault's value. Keys are never taken from a folder judged foreign, nor from a vault
// file that is not the user's own (support/own_file.hpp).
VaultRead read_vault(const support::JudgedFolder& dir, const KeychainUse& keychain);
ApiCredentials load_credentials(const support::JudgedFolder& dir, const KeychainUse& keychain);

// A new vault written and flushed under the temp name but not yet in place. It holds the
// process-wide vault lock (every save shares the temp name) until it is dropped.
class PendingVault {
 public:
  PendingVault(PendingVault&&) noexcept = default;
  ~PendingVault();

  // Puts the new vault in place, keeping the previous one under a name of its own.
  support::Status<> commit();
  // After a commit: the previous vault (or no vault, if there was none) is back in place.
  void roll_back();
  // After a commit: the previous vault is dropped and the keychain copies are brought in line.
  void finish();

 private:
  friend support::Result<std::optional<PendingVault>> prepare_vault(support::JudgedFolder, const ApiCredentials&,
                                                                    const KeychainUse&);
  PendingVault(std::unique_lock<std::mutex> lock, support::StagedFile staged, std::filesystem::path dir,
               ApiCredentials keys, KeychainUse keychain);
  std::unique_lock<std::mutex> lock_;
  std::optional<support::StagedFile> staged_;
  std::filesystem::path dir_;
  ApiCredentials keys_;
  KeychainUse keychain_;
  bool had_previous_ = false;
  bool committed_ = false;
};

// Writes the new vault beside the old one (fresh owner-only temp file, synced). An unreadable
// vault is first copied to the owner-only backup; when every key to store is blank it is left as
// it is (nullopt: nothing to write), so a save never blanks keys that could not be read.
support::Result<std::optional<PendingVault>> prepare_vault(support::JudgedFolder dir,
                                                           const ApiCredentials& credentials,
                                                           const KeychainUse& keychain);

// prepare_vault, commit and finish in one; keychain failures are silent.
support::Status<> save_credentials(support::JudgedFolder dir, const ApiCredentials& credentials,
                                   const KeychainUse& keychain);

}  // namespace kivo::credential_store
