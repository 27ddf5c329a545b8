#pragma once
// The update channel a user follows, written to and read from JSON as "stable" or "beta".
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "support/json_codec.hpp"

namespace kivo::app_updater {

enum class ReleaseChannel { Stable, Beta };

inline std::string_view channel_name(ReleaseChannel c) { return c == ReleaseChannel::Beta ? "beta" : "stable"; }

}  // namespace kivo::app_updater

template <>
struct kivo::json::Codec<kivo::app_updater::ReleaseChannel> : kivo::json::Enum<kivo::app_updater::ReleaseChannel> {
  static constexpr std::string_view name = "ReleaseChannel";
  static constexpr std::array variants{
      std::pair{kivo::app_updater::ReleaseChannel::Stable, std::string_view("stable")},
      std::pair{kivo::app_updater::ReleaseChannel::Beta, std::string_view("beta")}};
};
