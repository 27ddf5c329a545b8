/*
 * Gathers the compiled-in settings, package record, grant and assets into one context by value. An
 * icon of the wrong size aborts the build by exception, so no partial context is returned.
 */
#include "app_config/app_context.hpp"

#include "app_config/config_error.hpp"

namespace kivo::app_config {

AppContext build_context(AssetTable assets, std::optional<std::string_view> default_icon_rgba) {
  AppContext ctx;
  ctx.config = make_embedded_config();
  ctx.package = make_package_identity();
  ctx.grant = ShellCommandGrant::build(builtin_capabilities());
  ctx.assets = std::move(assets);
  if (default_icon_rgba) {
    constexpr std::size_t expected = std::size_t{kDefaultIconSide} * kDefaultIconSide * 4;
    if (default_icon_rgba->size() != expected) {
      throw ConfigError("default icon holds " + std::to_string(default_icon_rgba->size()) +
                        " bytes, expected " + std::to_string(expected));
    }
    // Stores a view, not a copy: the 32 * 32 * 4 = 4096 bytes must outlive the context.
    ctx.default_icon = Icon{kDefaultIconSide, kDefaultIconSide, *default_icon_rgba};
  }
  ctx.page_isolation = false;
  return ctx;
}

}  // namespace kivo::app_config
