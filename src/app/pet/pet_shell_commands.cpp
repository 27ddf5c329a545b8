/*
 * Connects the pages to the pet's touch and click handling, the quick menu, the companion switch,
 * the locale and the two shortcuts. Handlers convert arguments on the way in and results on the
 * way out; the state changes happen in the functions they call, apart from get_companion_enabled,
 * which reads the activity itself.
 */
#include "app/pet/pet_shell_commands.hpp"

#include "app/pet/companion_switch.hpp"
#include "app/shortcuts/global_shortcuts.hpp"
#include "app/pet/pet_touch.hpp"
#include "app/pet/quick_menu.hpp"
#include "support/fatal.hpp"

namespace kivo::lib {
namespace {

// Shared by both shortcut updates: the new status as JSON, or the error as a failed command.
CommandResult status_result(support::Result<ShortcutStatus> status) {
  if (!status.ok()) return support::fail(status.error());
  return to_json(status.value());
}

}  // namespace

void register_pet_shell_commands(CommandTable& table) {
  table.main("trigger_pet_pat_interaction", [](AppHandle& app, const Args& args) -> CommandResult {
    auto zone = args.optional<std::string>("zone");
    // The view points into zone's string, so zone has to live until the dispatch returns. With no
    // zone given, the empty optional is passed on.
    std::optional<std::string_view> text;
    if (zone) text = *zone;
    return json::Value(dispatch_deduped_pet_touch(app, pet_touch_zone_from_text(text)));
  });
  // Null when the click was dropped (repeat, recent drag) or the panel could not open.
  table.main("toggle_optimizer_window_from_pet", [](AppHandle& app, const Args&) -> CommandResult {
    auto placement = dispatch_deduped_pet_click_open_optimizer(app);
    if (!placement) return null_result();
    return window_manager::to_json(*placement);
  });
  table.main("notify_user_dragged_pet", [](AppHandle& app, const Args&) -> CommandResult {
    notify_user_dragged_pet(app);
    return null_result();
  });
  table.main("popup_pet_quick_menu", [](AppHandle& app, const Args&) -> CommandResult {
    auto shown = popup_pet_quick_menu_internal(app);
    if (!shown.ok()) return support::fail(shown.error());
    return null_result();
  });

  table.main("get_companion_enabled", [](AppHandle& app, const Args&) -> CommandResult {
    auto activity = app.state().activity.lock();
    // There is no fallback value here: a poisoned lock ends in a fatal error, whereas the switch
    // command reports the same condition as a failure.
    if (activity.poisoned()) support::fatal("the companion activity lock is poisoned");
    return json::Value(activity->companion_enabled());
  });
  // Registered as a task, unlike its neighbours: the switch waits for its turn on a lock and
  // writes a file.
  table.task("set_companion_enabled", [](AppHandle& app, const Args& args) -> CommandResult {
    auto applied = apply_companion_enabled_internal(app, args.required<bool>("enabled"));
    if (!applied.ok()) return support::fail(applied.error());
    // The page gets the effective state, which need not equal the value it sent.
    return json::Value(applied.value());
  });
  table.main("set_app_locale", [](AppHandle& app, const Args& args) -> CommandResult {
    set_app_locale(app, args.required<std::string>("locale"));
    return null_result();
  });

  table.main("get_global_shortcut_status",
             [](AppHandle& app, const Args&) -> CommandResult { return to_json(global_shortcut_status(app)); });
  table.main("update_global_shortcut", [](AppHandle& app, const Args& args) -> CommandResult {
    return status_result(update_global_shortcut(app, args.required<std::string>("shortcut")));
  });
  table.main("get_magic_shortcut_status",
             [](AppHandle& app, const Args&) -> CommandResult { return to_json(magic_shortcut_status(app)); });
  table.main("update_magic_shortcut", [](AppHandle& app, const Args& args) -> CommandResult {
    return status_result(update_magic_shortcut(app, args.required<std::string>("shortcut")));
  });
}

}  // namespace kivo::lib
