/*
 * Maps an installation id to a bucket through its hash, so the same id gets the same bucket on
 * each call.
 */
#include "updater/rollout.hpp"

#include "support/sha256.hpp"
#include "updater/update_text.hpp"

namespace kivo::app_updater {

std::uint8_t rollout_bucket(std::string_view install_client_id) {
  auto digest = support::sha256(trim(install_client_id));
  std::uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n = (n << 8) | digest[i];
  return static_cast<std::uint8_t>(n % 100);
}

}  // namespace kivo::app_updater
