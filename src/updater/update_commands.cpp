/*
 * Gathers what each updater command needs from the host (preferences, clock, process, launcher)
 * and passes it to the check, endpoint and bundle helpers. The check and the configuration view
 * start from the same preference lookup, so they resolve channel and custom endpoint alike. The
 * start-up task reuses the check command in silent mode.
 */
#include "updater/update_commands.hpp"

#include "updater/app_bundle.hpp"
#include "updater/endpoints.hpp"
#include "updater/rollout.hpp"
#include "updater/update_check.hpp"
#include "updater/update_target.hpp"
#include "updater/update_text.hpp"

namespace kivo::app_updater {
// Falls back to defaults when the host has no reader or the reader returns nothing. The generated
// id is not stored here, so the rollout bucket derived from it holds only as long as the host
// returns the same id.
UpdatePreferences update_preferences_or_defaults(const UpdaterHost& host) {
  if (host.read_preferences) {
    if (auto prefs = host.read_preferences()) return *prefs;
  }
  UpdatePreferences defaults;
  if (host.generate_install_client_id) defaults.install_client_id = host.generate_install_client_id();
  return defaults;
}

AppUpdateCheckResult check_app_update(const UpdaterHost& host, std::optional<bool> silent) {
  UpdatePreferences prefs = update_preferences_or_defaults(host);
  std::vector<std::string> endpoints = resolve_effective_updater_endpoints(prefs.channel, prefs.custom_endpoint, host.env);
  CheckContext context;
  context.channel = prefs.channel;
  context.install_client_id = prefs.install_client_id;
  context.current_version = std::string(current_version());
  context.platform_key = platform_key();
  context.target = std::string(kTarget);
  context.arch = std::string(kArch);
  context.checked_at_ms = static_cast<std::uint64_t>(host.scheduler->clock().unix_ms_now());
  AppUpdateCheckResult result = check_for_updates_from_endpoints(endpoints, context);
  // An unset silent compares unequal to false and so acts like true: only an explicit false makes
  // a check without an offer, or a failed one, reach the pages.
  if ((result.available || silent == false) && host.emit_to_all_pages)
    host.emit_to_all_pages(kUpdateAvailableEvent, json::encode(result));
  return result;
}

// Makes no request for a manifest: it shows the endpoints and bucket a check would use, and
// whether the bundle could be replaced, by the same test the install makes first.
AppUpdateConfigStatus get_app_update_config(const UpdaterHost& host) {
  UpdatePreferences prefs = update_preferences_or_defaults(host);
  auto [primary, fallback] = configured_updater_endpoints_for_channel(prefs.channel, prefs.custom_endpoint, host.env);
  std::optional<std::filesystem::path> bundle = resolve_current_macos_app_bundle(*host.process);
  AppUpdateConfigStatus status;
  status.currentVersion = std::string(current_version());
  status.channel = prefs.channel;
  status.customUpdateEndpoint = prefs.custom_endpoint;
  status.installClientId = prefs.install_client_id;
  status.rolloutBucket = rollout_bucket(prefs.install_client_id);
  status.primaryEndpoint = primary;
  status.fallbackEndpoint = fallback;
  status.canWriteAppBundle = can_write_app_bundle_path(bundle, host.process->pid());
  return status;
}

support::Status<> open_external_update_url(const UpdaterHost& host, std::string_view url) {
  std::string_view trimmed = trim(url);
  if (!ascii_lower(trimmed).starts_with("https://")) return support::fail("仅支持打开 HTTPS 发布页链接");
  if (trimmed.find('\0') != std::string_view::npos) return support::fail("无效的 URL 字符串");
  if (!host.launcher) return support::fail("无法访问系统浏览器接口");
  auto opened = host.launcher->open_url(trimmed, false);
  if (!opened) return support::fail("唤起默认浏览器失败");
  return support::Done{};
}

void schedule_silent_update_check(const UpdaterHost& host) {
  // The callbacks run after this function has returned, so they own a copy instead of the caller's
  // reference. The timer fires on the main thread, and the blocking check is moved off it.
  UpdaterHost copy = host;
  host.scheduler->run_on_main_after(kSilentCheckDelay, [copy] {
    copy.scheduler->spawn_blocking([copy] { (void)check_app_update(copy, true); });
  });
}

}  // namespace kivo::app_updater
