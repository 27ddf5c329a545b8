#include "app/startup/setup.hpp"

#include "magic/magic_loop_hooks.hpp"
#include "shell/magic_host.hpp"

#include <chrono>

#include "app/shortcuts/global_shortcuts.hpp"
#include "shell/optimizer_bounds_file.hpp"
#include "app/windows/panel_placement.hpp"
#include "app/windows/panel_visibility.hpp"
#include "app/perch/perch_preferences.hpp"
#include "app/windows/pet_docking.hpp"
#include "app/tray/tray_menu.hpp"
#include "app/loop/activity_loop.hpp"
#include "perch/perch_loop_probing.hpp"
#include "companion/registration/agent_routes.hpp"
#include "settings/preferences_file.hpp"
#include "app/settings/settings_routes.hpp"
#include "support/fatal.hpp"
#include "updater/registration/update_routes.hpp"

namespace kivo::lib {
namespace {

constexpr std::chrono::milliseconds kOnboardingDelay{450};
constexpr std::chrono::milliseconds kAccessibilityPromptDelay{1200};

// The stored panel bounds (a missing or invalid file changes nothing) and the path later saves use.
void load_panel_bounds_at_setup(AppHandle& app) {
  auto dir = user_settings::config_dir(app.platform());
  if (!dir.ok()) return;
  const auto path = dir->path() / kBoundsFileName;
  if (auto stored = read_bounds_file(path); stored.ok()) {
    // A width that no longer fits the panel's monitor comes back within it.
    OptimizerWindowBounds bounds = stored.value();
    auto boxes = collect_monitors(app, app.platform().windows.window("optimizer"));
    bounds.width = clamp_panel_width(bounds.width, panel_monitor(boxes, bounds.x, bounds.y));
    (void)app.state().optimizer_bounds.set(bounds);
  }
  (void)app.state().bounds_file_path.set(path);
}

// The onboarding opens beside the pet shortly after a launch by the user while it is pending.
bool schedule_onboarding(AppHandle& app, bool launched_from_autostart) {
  if (launched_from_autostart) return false;
  bool pending = false;
  {
    auto prefs = app.state().preferences.lock();
    if (prefs.poisoned()) return false;
    pending = prefs->onboarding.status == user_settings::OnboardingStatus::Pending;
  }
  if (!pending) return false;
  AppHandle* handle = &app;
  app.platform().scheduler.run_on_main_after(kOnboardingDelay, [handle] {
    (void)toggle_optimizer_window_internal(*handle, true);
    (void)handle->emit("kivo://open-onboarding");
  });
  return true;
}

// Perching needs Accessibility trust: ask for it once, a moment after start, when the companion
// and auto-perch are on and the onboarding (which has its own step for it) did not open. Only asks;
// a decision the user already made stays as it is.
void prompt_accessibility_if_needed(AppHandle& app, bool onboarding_scheduled) {
  if (onboarding_scheduled) return;
  bool auto_perch = true;
  {
    auto prefs = app.state().preferences.lock();
    if (!prefs.poisoned()) auto_perch = prefs->autoPerchEnabled;
  }
  {
    auto activity = app.state().activity.lock();
    if (activity.poisoned()) support::fatal("the companion activity lock is poisoned");
    if (!activity->companion_enabled() || !auto_perch) return;
  }
  // The wait runs on the main loop's timer and both questions on the blocking pool: asking the
  // desktop about its accessibility bus can take a while, and the pet's window is not yet shown
  // while setup runs.
  platform::Platform platform = app.platform();
  platform.scheduler.run_on_main_after(kAccessibilityPromptDelay, [platform]() mutable {
    platform.scheduler.spawn_blocking([platform]() mutable {
      if (!platform.accessibility.is_trusted()) (void)platform.accessibility.is_trusted_with_prompt();
    });
  });
}

}  // namespace

platform::TrayIcon tray_icon_of(const app_config::AppContext& context) {
  if (!context.default_icon) return {};
  const auto& icon = *context.default_icon;
  return platform::TrayIcon{icon.width, icon.height, std::string(icon.rgba)};
}

support::Status<> run_setup(AppHandle& app, const std::shared_ptr<companion_activity::PetOutbox>& outbox,
                            bool launched_from_autostart, const platform::TrayIcon& tray_icon) {
  // No Dock icon and no application menu.
  app.platform().windows.set_activation_policy_accessory();
  load_companion_enabled_at_setup(app);
  load_preferences_at_setup(app);
  load_panel_bounds_at_setup(app);
  dock_pet_bottom_right(app, false);
  register_shortcuts_at_setup(app);
  if (auto tray = build_tray(app, tray_icon); !tray.ok()) return tray;
  const bool onboarding = schedule_onboarding(app, launched_from_autostart);
  prompt_accessibility_if_needed(app, onboarding);
  agent_bridge::spawn_loopback_listener(app);
  // After the agent bridge listeners, before the activity loop.
  start_silent_update_check(app);
  // Last: the loop reads everything set up above.
  companion_activity::LoopHooks hooks;
  auto probing = std::make_shared<window_perch::PerchLoopProbing>(app.platform());
  AppHandle* handle = &app;
  probing->save_rim_ratios = [handle](std::map<std::string, double> ratios) {
    persist_preferred_rim_ratios_async(*handle, std::move(ratios));
  };
  hooks.probing = probing;
  hooks.magic = std::make_shared<MagicOptimizerHooks>(magic_host(app));
  companion_activity::run_loop(app, outbox, std::move(hooks));
  return support::Done{};
}

}  // namespace kivo::lib
