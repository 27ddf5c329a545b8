#include "updater/update_install.hpp"

#include <atomic>
#include <cstdio>

#include "support/home_folder.hpp"
#include "support/json_codec.hpp"
#include "support/private_dir.hpp"
#include "updater/app_bundle.hpp"
#include "updater/archive_download.hpp"
#include "updater/release_identity.hpp"
#include "updater/update_target.hpp"
#include "updater/update_text.hpp"

namespace kivo::app_updater {
namespace {

std::atomic<bool> g_install_running{false};

struct InstallSlot {
  bool acquired = !g_install_running.exchange(true);
  ~InstallSlot() {
    if (acquired) g_install_running.store(false);
  }
};

AppUpdateInstallResult failure(const AppUpdateInfo& update, const UpdateError& error,
                               std::optional<std::filesystem::path> staged = std::nullopt) {
  AppUpdateInstallResult r;
  r.ok = false;
  r.requiresManualDownload = true;
  r.fallbackBrowserUrl = update.fallbackBrowserUrl;
  r.errorCode = error.code;
  r.message = error.message;
  if (staged) r.stagedPath = utf8_lossy(staged->string());
  return r;
}

HttpClientOptions archive_client_options(bool use_system_proxy) {
  HttpClientOptions o;
  o.total_timeout = std::chrono::seconds(240);
  o.connect_timeout = std::chrono::seconds(8);
  o.use_system_proxy = use_system_proxy;
  return o;
}

void emit_phase(const UpdaterHost& host, const AppUpdateProgressPayload& payload) {
  if (host.emit_to_all_pages) host.emit_to_all_pages(kUpdateProgressEvent, json::encode(payload));
}

void emit_phase(const UpdaterHost& host, std::string phase, std::optional<std::uint8_t> percent) {
  emit_phase(host, AppUpdateProgressPayload{std::move(phase), 0, std::nullopt, percent});
}

std::int64_t now_ms(const UpdaterHost& host) { return host.scheduler->clock().unix_ms_now(); }

// "extract_{ms}", made exclusively so two installs never share one.
std::filesystem::path fresh_extraction_dir(const std::filesystem::path& staging, std::int64_t ms) {
  for (int n = 0;; ++n) {
    std::filesystem::path dir = staging / ("extract_" + std::to_string(ms) + (n ? "-" + std::to_string(n) : ""));
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec)) || n >= 1000) return dir;
  }
}

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
}

platform::Launcher& install_launcher(const UpdaterHost& host) {
  return host.install_launcher ? *host.install_launcher : *host.launcher;
}

// Waits (at most 10 s) until the process $1 has ended, then becomes the program after it.
constexpr const char* kWaitThenExec =
    "pid=$1; shift; n=0; while kill -0 \"$pid\" 2>/dev/null && [ \"$n\" -lt 100 ]; do sleep 0.1; n=$((n+1)); done; "
    "exec \"$@\"";

// The new version starts with this run's arguments ("--headless" stays headless).
std::pair<std::string, std::vector<std::string>> relaunch_command(const UpdaterHost& host,
                                                                   const std::filesystem::path& executable) {
  std::vector<std::string> args = host.process->arguments();
  if (!host.relaunch_after_exit) return {executable.string(), std::move(args)};
  std::vector<std::string> wrapped{"-c", kWaitThenExec, "kivo-relaunch", std::to_string(host.process->pid()),
                                   executable.string()};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return {"/bin/sh", std::move(wrapped)};
}

void schedule_relaunch(const UpdaterHost& host, const std::filesystem::path& executable) {
  UpdaterHost copy = host;
  host.scheduler->spawn_task([copy, executable] {
    copy.scheduler->clock().sleep_for(kRelaunchDelay);
    auto [program, args] = relaunch_command(copy, executable);
    auto started = install_launcher(copy).spawn_detached(program, args);
    if (!started) {
      // Exiting now would leave the user with no running program at all.
      std::fprintf(stderr, "kivo: the updated program could not be started: %s\n", started.error().c_str());
      return;
    }
    if (copy.exit_application) copy.exit_application(0);
  });
}

// Both clients live only for the downloads.
UpdateResult<StagedArchive> download_and_stage(const UpdaterHost& host, const AppUpdateInfo& update,
                                                       const std::string& public_key,
                                                       const std::filesystem::path& staging) {
  auto primary = HttpClient::create(archive_client_options(true));
  if (!primary) return update_error("HTTP_CLIENT_ERROR", primary.error());
  auto direct = HttpClient::create(archive_client_options(false));
  ReleaseExpectation expected{update.version, update.isRollback, std::string(current_version())};
  StagingRequest request{download_url_list(update), update.signature, public_key, std::move(expected), staging,
                         [&host] { return now_ms(host); }};
  ProgressSink progress = [&host](const AppUpdateProgressPayload& p) { emit_phase(host, p); };
  return download_verify_and_stage_archive_with_fallbacks(request, **primary, direct ? direct->get() : nullptr,
                                                          progress);
}

}  // namespace

namespace {

// The staging folder is made in the user's own cache folder: left open to others there, that folder
// is tightened first, as the configuration folder is, instead of refusing the way through it.
std::optional<UpdateError> prepare_cache_directory(const UpdaterHost& host) {
  const auto cache = host.application_cache_directory ? host.application_cache_directory() : std::nullopt;
  if (!cache) return std::nullopt;
  if (auto made = support::prepare_private_directory(*cache); !made) return UpdateError{"STAGING_IO_ERROR", made.error()};
  return std::nullopt;
}

}  // namespace

std::filesystem::path staging_directory(const UpdaterHost& host) {
  std::optional<std::filesystem::path> cache;
  if (host.application_cache_directory) cache = host.application_cache_directory();
  if (!cache) cache = support::temporary_folder();
  return *cache / "kivo_updater_staging";
}

AppUpdateInstallResult execute_update_install(const UpdaterHost& host, const AppUpdateInfo& update) {
  InstallSlot slot;
  if (!slot.acquired) return failure(update, {"UPDATE_IN_PROGRESS", "已有更新正在安装，请等待其完成。"});

  std::string public_key = configured_updater_pubkey(host.env);
  std::optional<std::filesystem::path> executable = current_executable_path(*host.process);
  std::optional<std::filesystem::path> bundle = executable ? app_bundle_of_executable(*executable) : std::nullopt;
  if (!can_write_app_bundle_path(bundle, host.process->pid()))
    return failure(update, {"UPDATE_PERMISSION_DENIED",
                            "当前应用目录处于只读保护状态，请通过发布页下载最新安装包覆盖安装。"});

  if (auto refused = prepare_cache_directory(host)) {
    emit_phase(host, "error", std::nullopt);
    return failure(update, *refused);
  }
  std::filesystem::path staging = staging_directory(host);
  auto verified = download_and_stage(host, update, public_key, staging);
  if (!verified) {
    emit_phase(host, "error", std::nullopt);
    return failure(update, verified.error());
  }
  const std::filesystem::path& staged = verified->path;

  if (!bundle) {
    // Nothing to replace: the archive is verified and kept, and the user installs it by hand.
    return failure(update,
                   {"UPDATE_STAGED_ONLY", "v" + update.version + " 数字签名校验通过，安装包已保存到 " +
                                              utf8_lossy(staged.string()) + "，未找到可替换的应用，请手动完成安装。"},
                   staged);
  }

  emit_phase(host, "extracting", 100);
  std::filesystem::path extraction = fresh_extraction_dir(staging, now_ms(host));
  auto app = is_macos_app_bundle(*bundle)
                 ? extract_verified_macos_app_archive(verified->bytes, extraction, install_launcher(host))
                 : extract_verified_linux_bundle_archive(verified->bytes, extraction, executable->filename());
  std::optional<UpdateError> refused;
  if (!app) refused = app.error();
  if (app && !is_macos_app_bundle(*bundle)) {
    // The signed version was checked against the offer; the bundle inside must be that release too.
    const BundleMarker marker = read_bundle_marker(app->way());
    if (auto checked = check_bundle_marker(marker.version, marker.platform, update.version, platform_key()); !checked)
      refused = checked.error();
  }
  UpdateResult<support::Done> swapped = support::Done{};
  if (!refused) {
    emit_phase(host, "installing", 100);
    // Through the descriptor of the folder it was unpacked in, whatever its path leads to now.
    swapped = atomic_replace_macos_app_bundle(*bundle, app->way(), install_launcher(host), now_ms(host));
  }
  // A failed install keeps nothing: neither the unpacked files nor the archive pile up in the cache.
  remove_quietly(extraction);
  remove_quietly(staged);
  if (refused) return failure(update, *refused);
  if (!swapped) return failure(update, swapped.error());
  emit_phase(host, "done", 100);
  // The same place inside the new bundle as the running executable's inside the old one.
  schedule_relaunch(host, *bundle / executable->lexically_relative(*bundle));

  AppUpdateInstallResult r;
  r.ok = true;
  r.installedVersion = update.version;
  r.stagedPath = utf8_lossy(bundle->string());
  r.requiresManualDownload = false;
  r.message = "v" + update.version + " 数字签名校验与原子替换已完成，正在自动重启Kivo…";
  return r;
}

}  // namespace kivo::app_updater
