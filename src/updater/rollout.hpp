#pragma once
// The installation's staged-rollout bucket, 0 to 99.
#include <cstdint>
#include <string_view>

namespace kivo::app_updater {

// SHA-256 of the trimmed id, first 8 bytes big-endian, modulo 100.
std::uint8_t rollout_bucket(std::string_view install_client_id);

}  // namespace kivo::app_updater
