// The readers of the two files that hold a user's settings and keys: user_preferences.json (strict
// record reading, sanitising, writing back) and credentials.vault.json (unmasking). The input is
// the preferences text, then a NUL, then the vault text. A saved record must read back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/credential_store.hpp"
#include "settings/preferences_file.hpp"
#include "settings/preferences_json.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"

namespace {

using namespace kivo;

void check(bool holds) {
  if (!holds) std::abort();
}

void preferences_round_trip(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return;
  auto record = user_settings::read_preferences(*parsed);
  if (!record.ok()) return;
  const user_settings::StoredUserPreferences once = user_settings::sanitized(std::move(record.value()));
  const std::string written = user_settings::to_pretty_json(once);
  auto reread = json::parse(written);
  check(reread.ok());
  auto again = user_settings::read_preferences(*reread);
  check(again.ok());
  check(user_settings::to_pretty_json(user_settings::sanitized(std::move(again.value()))) == written);

  json::Value profile = once.clientProfile;
  const auto keys = user_settings::extract_profile_credentials(profile);
  user_settings::hydrate_profile_credentials_in_memory(profile, {"sk-fuzz", ""});
  (void)keys;
}

void vault_keys(std::string_view text) {
  const auto read = credential_store::parse_vault_text(text);
  for (const std::string& key : {read.keys.deepseek, read.keys.custom})
    check(credential_store::unseal_secret(credential_store::seal_secret(key)) == support::trim_white_space(key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  preferences_round_trip(bytes.substr(0, split));
  if (split != std::string_view::npos) vault_keys(bytes.substr(split + 1));
  return 0;
}
