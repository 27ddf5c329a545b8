/*
 * Assembles the objects that live as long as the program and the values the platform needs from
 * the configuration. start_up moves the activity, audio handle, magic controller and default
 * preferences into one SharedAppState, wraps it in an AppHandle, then connects window events and
 * page calls to it. build_configuration either returns the built configuration or ends the
 * process. The remaining functions flush pending bounds, translate window declarations and
 * identity for the platform, and check page calls.
 */
#include "app/startup/startup.hpp"

#include <unistd.h>

#include <cstdio>

#include "shell/bounds_writer.hpp"
#include "app/startup/command_table.hpp"
#include "perch/perch_hooks_adapter.hpp"
#include "app_config/grant.hpp"
#include "app_config/identity.hpp"
#include "app/run/launch_options.hpp"
#include "app/windows/window_events.hpp"
#include "audio/audio_engine.hpp"
#include "settings/user_preferences.hpp"
#include "support/fatal.hpp"

namespace kivo::lib {

Startup start_up(platform::Platform platform, const std::vector<std::string>& args,
                 std::shared_ptr<platform::AudioOutput> audio_output) {
  Startup s;
  s.launched_from_autostart = launched_from_autostart(args);

  auto [activity, outbox] = companion_activity::CompanionActivity::create(platform.clock());
  // Has to happen before the activity is moved into the shared state below.
  activity.install_perch(std::make_unique<window_perch::ControllerPerch>(platform.clock()));
  s.outbox = outbox;

  audio_engine::AudioBackend backend;
  backend.output = std::move(audio_output);
  backend.clips = audio_engine::embedded_sound_clips();
  auto audio = audio_engine::AudioEngineHandle::spawn(std::move(backend), audio_engine::AudioSettings{}, true);

  // The shell's facilities: launch at login (its launches pass "--autostart"), clipboard, URL
  // opener and global shortcuts are the platform's Launcher/LaunchAtLogin/Pasteboard/GlobalShortcuts;
  // the shortcut handler is attached by the shortcut work.

  auto controller = magic_optimizer::MagicOptimizerController::create();
  auto preferences = user_settings::default_preferences();
  auto state = std::make_shared<SharedAppState>(std::move(activity), std::move(controller), std::move(audio),
                                                std::move(preferences));
  s.app = std::make_unique<AppHandle>(platform, state);
  s.commands = std::make_shared<CommandTable>(build_command_table());

  // This pointer stays valid when Startup is moved, because the AppHandle lives on the heap. It
  // dangles once Startup is destroyed, whereas the lambda's shared pointer keeps the command table
  // alive.
  AppHandle* app = s.app.get();
  install_window_event_handler(*app);
  auto commands = s.commands;
  platform.bridge.set_command_handler([app, commands](const platform::PageCall& call, platform::ReplyPtr reply) {
    return commands->dispatch(*app, call, reply);
  });
  return s;
}

app_config::AppContext build_configuration(platform::Scheduler& scheduler, const ConfigBuilder& builder) {
  std::optional<app_config::AppContext> context;
  std::string error;
  // The lambda writes to locals of this function by reference, which works because the call waits
  // for the thread to finish.
  auto started = scheduler.run_on_thread_and_join("kivo-config", kConfigThreadStack, [&] {
    try {
      context = builder();
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown failure";
    }
  });
  if (!started.ok()) support::fatal("cannot start the configuration thread: " + started.error());
  if (!context) {
    std::string line = "failed to build the application configuration: " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // _exit skips destructors and does not flush stdio buffers, so both streams are flushed by
    // hand.
    std::fflush(stderr);
    std::fflush(stdout);
    ::_exit(kConfigFailureStatus);
  }
  return std::move(*context);
}

void finish_pending_writes(AppHandle& app) {
  // Without a writer there is nothing to flush.
  if (app.state().bounds_writer) app.state().bounds_writer->flush();
}

std::vector<platform::WindowSpec> window_specs(const app_config::EmbeddedAppConfig& config) {
  std::vector<platform::WindowSpec> specs;
  for (const auto& w : config.windows) {
    platform::WindowSpec s;
    s.label = w.label;
    s.page = app_config::page_key(w);
    s.title = w.title;
    s.size = {w.width, w.height};
    // A minimum needs both dimensions; a window that declares only a minimum width gets none.
    if (w.min_width && w.min_height) s.min_size = platform::LogicalSize{*w.min_width, *w.min_height};
    s.resizable = w.resizable;
    s.visible = w.visible;
    s.focus = w.focus;
    s.focusable = w.focusable;
    s.transparent = w.transparent;
    s.decorations = w.decorations;
    s.shadow = w.shadow;
    s.always_on_top = w.always_on_top;
    s.skip_taskbar = w.skip_taskbar;
    s.accept_first_mouse = w.accept_first_mouse;
    specs.push_back(std::move(s));
  }
  return specs;
}

platform::AppInfo app_info() {
  return {std::string(app_config::kProductName), std::string(app_config::kVersion), std::string(app_config::kIdentifier)};
}

std::optional<std::string> page_call_gate(const platform::PageCall& call) {
  // Any origin other than the program's own page is treated as remote.
  auto origin = call.origin == platform::CallOrigin::OwnPage ? app_config::OriginKind::local : app_config::OriginKind::remote;
  return app_config::check_page_call(call.window, call.command, origin);
}

}  // namespace kivo::lib
