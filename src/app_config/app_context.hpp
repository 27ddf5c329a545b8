#pragma once
// What the context builder hands to the shell at start: the compiled-in configuration, the
// asset table, the default icon, the package record and the permission grant.
#include <cstdint>
#include <optional>
#include <string_view>

#include "app_config/asset_table.hpp"
#include "app_config/grant.hpp"
#include "app_config/identity.hpp"

namespace kivo::app_config {

// Raw RGBA, four bytes per pixel, rows from the top.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view rgba;
};

inline constexpr std::uint32_t kDefaultIconSide = 32;

struct AppContext {
  EmbeddedAppConfig config;
  AssetTable assets;             // taken over as passed in
  std::optional<Icon> default_icon;
  PackageIdentity package;
  bool page_isolation = false;   // plain mode
  ShellCommandGrant grant;
};

// Builds the context; runs on the configuration thread. Throws ConfigError when a fixed value
// does not parse or `default_icon_rgba` (when given) is not 32 x 32 RGBA.
AppContext build_context(AssetTable assets, std::optional<std::string_view> default_icon_rgba);

}  // namespace kivo::app_config
