#pragma once
// The asset table and default icon linked into this executable (library kivo_app_assets).
#include <optional>
#include <string_view>

#include "app_config/app_context.hpp"
#include "app_config/asset_serve.hpp"
#include "app_config/asset_table.hpp"

namespace kivo::app_config {

// Opened once; throws std::runtime_error if the linked table is damaged.
const AssetTable& embedded_asset_table();

// The 32 x 32 RGBA default icon when the build produced one.
std::optional<std::string_view> embedded_default_icon();

// Shorthands over the linked table.
std::optional<std::string> lookup(std::string_view key);
ServedAsset serve(std::string_view request_path);

// build_context() over the linked table and icon.
AppContext build_embedded_context();

}  // namespace kivo::app_config
