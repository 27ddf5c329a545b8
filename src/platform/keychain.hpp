#pragma once
// Generic passwords by (service, account).
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kivo::platform {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // Nothing when there is no such item; an error text when the store cannot be asked.
  virtual support::Result<std::optional<std::string>> get(std::string_view service, std::string_view account) = 0;
  // Updates an existing item or adds one.
  virtual support::Status<> set(std::string_view service, std::string_view account, std::string_view secret) = 0;
  // Deleting a missing item succeeds.
  virtual support::Status<> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace kivo::platform
