#pragma once
// The two API keys of the prompt optimizer, kept out of the preferences file: a masked vault file
// (always written) and, when the keychain switch is on, a second copy in the OS keychain. The
// masking is a fixed transformation; it keeps keys out of casual sight, it is not encryption.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/keychain.hpp"
#include "support/result.hpp"

namespace kivo::credential_store {

inline constexpr std::string_view kVaultFileName = "credentials.vault.json";
inline constexpr std::string_view kVaultTempName = ".credentials.vault.json.tmp";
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

// Never fails: an unreadable or malformed vault gives empty keys; a non-blank keychain item
// replaces the vault's value.
ApiCredentials load_credentials(const std::filesystem::path& dir, const KeychainUse& keychain);

// Writes the vault (fresh owner-only temp file, synced, renamed into place); keychain failures
// are silent. Saves are serialised process-wide because they share one temp name.
support::Status<> save_credentials(const std::filesystem::path& dir, const ApiCredentials& credentials,
                                   const KeychainUse& keychain);

}  // namespace kivo::credential_store
