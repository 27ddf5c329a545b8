/*
 * Gives the pages their magic commands: a handler passes its arguments to the function that does
 * the work, then turns the outcome into a JSON value, null or a failed command.
 */
#include "app/magic_commands.hpp"

#include "app/magic_cast.hpp"
#include "app/magic_consent.hpp"
#include "settings/preferences_json.hpp"
#include "support/json_codec.hpp"

namespace kivo::lib {

void register_magic_commands(CommandTable& table) {
  table.main("get_magic_state",
             [](AppHandle& app, const Args&) -> CommandResult { return json::encode(current_magic_payload(app)); });
  table.main("trigger_magic_optimize_now", [](AppHandle& app, const Args&) -> CommandResult {
    trigger_magic_shortcut(app);
    return null_result();
  });
  // Pastes through synthetic keys and sleeps between them: off the main thread.
  table.blocking("undo_last_magic_optimization", [](AppHandle& app, const Args&) -> CommandResult {
    // The undo's own value goes back to the page, so success alone is not the whole answer.
    auto undone = undo_last_magic_optimization_internal(app);
    if (!undone.ok()) return support::fail(undone.error());
    return json::Value(undone.value());
  });
  table.main("confirm_magic_privacy_consent", [](AppHandle& app, const Args& args) -> CommandResult {
    // A refusal is passed on like a consent: false is a valid value here, and the argument itself
    // is required.
    auto saved = confirm_magic_privacy_consent_internal(app, args.required<bool>("granted"));
    if (!saved.ok()) return support::fail(saved.error());
    return json::encode(saved.value());
  });
  table.main("mute_magic_for_current_app", [](AppHandle& app, const Args& args) -> CommandResult {
    mute_magic_for_current_app(app, args.optional<std::string>("appName"));
    return null_result();
  });
}

}  // namespace kivo::lib
