#pragma once
// Generic passwords in the Secret Service through libsecret, keyed by (service, account).
#include "platform/keychain.hpp"

namespace kivo::platform::linux_desktop {

class SecretKeychain final : public Keychain {
 public:
  support::Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
  support::Status<> set(std::string_view service, std::string_view account, std::string_view secret) override;
  support::Status<> remove(std::string_view service, std::string_view account) override;
};

}  // namespace kivo::platform::linux_desktop
