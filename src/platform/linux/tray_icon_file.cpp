#include "platform/linux/tray_icon_file.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>
#include <string>

#include "support/files.hpp"
#include "support/private_dir.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr const char* kTempStem = "kivo-tray";

std::optional<std::string> encode_png(const TrayIcon& icon) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  if (!pixbuf) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  std::optional<std::string> png;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) png.emplace(buffer, size);
  if (error) g_error_free(error);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

}  // namespace

bool tray_icon_fits(const TrayIcon& icon) {
  return icon.width > 0 && icon.height > 0 && icon.width <= 1024 && icon.height <= 1024 &&
         icon.rgba.size() == std::size_t{icon.width} * icon.height * 4;
}

support::Status<> keep_tray_icon(const std::filesystem::path& dir, const TrayIcon& icon) {
  // A relative folder would land in whatever folder the program was started from.
  if (!dir.is_absolute()) return support::fail("no home folder");
  const auto png = encode_png(icon);
  if (!png) return support::fail("the icon cannot be encoded as PNG");
  // The icon's folder lies in the user's cache folder: left open to others, that one is tightened
  // first, as the configuration folder is, instead of refusing the way through it.
  if (auto made = support::prepare_private_directory(dir.parent_path()); !made) return made;
  if (auto made = support::prepare_private_directory(dir); !made) return made;
  // Left by a start that ended mid-write.
  (void)support::clear_stale_temp_files(dir, kTempStem);
  support::PublishOptions options;
  options.temp_stem = kTempStem;
  options.mode = 0644;
  const auto file = dir / (std::string(kKeptTrayIconName) + ".png");
  if (auto published = support::publish_atomically(file, *png, options); !published)
    return support::fail(published.error().message());
  return support::Done{};
}

}  // namespace kivo::platform::linux_desktop
