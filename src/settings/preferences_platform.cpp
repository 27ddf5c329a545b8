/*
 * Prepares the two inputs that loading and saving preferences need from the platform: a folder
 * that has passed the ownership check, and the keychain access to use.
 */
#include "app_config/identity.hpp"
#include "platform/platform.hpp"
#include "settings/preferences_file.hpp"
#include "support/private_dir.hpp"

namespace kivo::user_settings {

support::Result<support::JudgedFolder> config_dir(platform::Platform& platform) {
  std::filesystem::path dir = platform.windows.config_dir();
  if (dir.empty()) return support::fail("cannot resolve the application configuration directory");
  // Another user's folder (or one others can change) is never read from or written to.
  support::JudgedFolder judged(std::move(dir));
  // The folder travels on inside its judgement, so callers receive the checked object and not a
  // bare path.
  if (judged.foreign()) return support::fail(judged.check().problem);
  return judged;
}

credential_store::KeychainUse keychain_use(platform::Platform& platform) {
  // A default KeychainUse stands for the switch being off; the switch is asked for on each call.
  if (!credential_store::keychain_switch_on(platform.process.env(credential_store::kKeychainSwitch))) return {};
  return credential_store::KeychainUse{&platform.keychain, credential_store::keychain_service(app_config::kIdentifier)};
}

}  // namespace kivo::user_settings
