/*
 * Each command resolves the configuration directory, runs one file operation there and turns an
 * IoError into plain message text. Reads that need the ConfigReader go through with_reader, which
 * holds the reader's lock while reading; writes go through write_and_announce, which notifies only
 * after success. The path and stamp commands use neither helper, so they take no reader lock and
 * emit nothing.
 */
#include "settings/companion_commands.hpp"

#include "platform/platform.hpp"
#include "settings/companion_overlay.hpp"
#include "settings/preferences_file.hpp"

namespace kivo::companion_config {
namespace {

// Only the message survives; the error kind is dropped, so a choice that depends on NotFound must
// be made before this call.
template <class T>
support::Result<T> as_text_result(IoResult<T> r) {
  if (!r.ok()) return support::fail(r.error().message);
  return std::move(r.value());
}

// Runs a write in the configuration directory and announces it when it succeeded.
template <class Write>
support::Result<std::string> write_and_announce(const CompanionHost& host, bool overlay_changed, Write&& write) {
  auto dir = user_settings::config_dir(*host.platform);
  if (!dir.ok()) return support::fail(dir.error());
  auto result = as_text_result(write(dir->path()));
  if (!result.ok()) return result;
  // Both callbacks are optional, and calling an empty std::function would throw. The tray goes
  // first, so it is already up to date when pages react to the event.
  if (overlay_changed && host.refresh_tray) host.refresh_tray();
  if (host.emit) host.emit(kOverlayUpdatedEvent, json::Value());
  return result;
}

// The return type follows from what the callable returns, which lets one helper serve both the
// text read and the snapshot.
template <class Read>
auto with_reader(const CompanionHost& host, Read&& read) -> decltype(as_text_result(read(
    std::declval<ConfigReader&>(), std::declval<const std::filesystem::path&>()))) {
  auto dir = user_settings::config_dir(*host.platform);
  if (!dir.ok()) return support::fail(dir.error());
  // The guard lives until the function returns, so two reads cannot both find the file unseeded.
  auto reader = host.reader->lock();
  if (reader.poisoned()) return support::fail(std::string(support::kPoisonedLockText));
  return as_text_result(read(*reader, dir->path()));
}

}  // namespace

support::Result<std::string> read_companion_config(const CompanionHost& host) {
  return with_reader(host, [](ConfigReader& r, const std::filesystem::path& dir) { return r.read(dir); });
}

support::Result<CompanionDiskSnapshot> read_companion_snapshot(const CompanionHost& host) {
  return with_reader(host, [](ConfigReader& r, const std::filesystem::path& dir) { return r.read_snapshot(dir); });
}

support::Result<std::string> save_companion_overlay(const CompanionHost& host, std::string_view json) {
  return write_and_announce(host, true, [&](const std::filesystem::path& dir) { return save_custom_overlay(dir, json); });
}

support::Result<std::string> reset_companion_overlay(const CompanionHost& host) {
  return write_and_announce(host, true,
                            [](const std::filesystem::path& dir) { return reset_custom_overlay_with_backup(dir); });
}

support::Result<std::string> import_companion_pack(const CompanionHost& host, std::string_view filename,
                                                   std::string_view content) {
  // False because a pack leaves the overlay alone: pages get the event, the tray is not refreshed.
  return write_and_announce(host, false,
                            [&](const std::filesystem::path& dir) { return import_pack_file(dir, filename, content); });
}

support::Result<std::string> delete_companion_pack(const CompanionHost& host, std::string_view filename) {
  return write_and_announce(host, false,
                            [&](const std::filesystem::path& dir) { return delete_pack_file(dir, filename); });
}

support::Result<std::string> companion_config_path(const CompanionHost& host) {
  auto dir = user_settings::config_dir(*host.platform);
  if (!dir.ok()) return support::fail(dir.error());
  return lossy_path_text(dir->path() / kCompanionFile);
}

support::Result<std::string> companion_config_stamp(const CompanionHost& host) {
  auto dir = user_settings::config_dir(*host.platform);
  if (!dir.ok()) return support::fail(dir.error());
  return as_text_result(composite_stamp(dir->path()));
}

}  // namespace kivo::companion_config
