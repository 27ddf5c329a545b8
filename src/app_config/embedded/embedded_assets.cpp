/*
 * Binds the generic table, serving and context code to the data linked into the executable. The
 * lookups share one table that is opened on first use.
 */
#include "app_config/embedded/embedded_assets.hpp"

#include "support/embed.hpp"

KIVO_EMBED_DECLARE(asset_table)
KIVO_EMBED_DECLARE(default_icon)

namespace kivo::app_config {

const AssetTable& embedded_asset_table() {
  // If open throws, the static stays uninitialised and the next call tries again.
  static const AssetTable table = AssetTable::open(kivo_embedded_asset_table(), /*read_only_file_mapping=*/true);
  return table;
}

std::optional<std::string_view> embedded_default_icon() {
  std::string_view icon = kivo_embedded_default_icon();
  if (icon.empty()) return std::nullopt;  // built before the icon generator existed
  return icon;
}

std::optional<std::string> lookup(std::string_view key) { return embedded_asset_table().lookup(key); }

ServedAsset serve(std::string_view request_path) { return serve(embedded_asset_table(), request_path); }

AppContext build_embedded_context() {
  // Passing the table by value copies its index, while the keys and streams still point into the
  // linked data.
  return build_context(embedded_asset_table(), embedded_default_icon());
}

}  // namespace kivo::app_config
