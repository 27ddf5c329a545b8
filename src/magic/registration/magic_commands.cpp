/*
 * Binds the page commands to the magic optimizer's functions. Each handler looks up the host from
 * the app when it is called, passes on the arguments and turns the outcome into JSON, null or a
 * failure. Undo alone is registered as blocking; the others go through the main table and should
 * stay short.
 */
#include "magic/registration/magic_commands.hpp"

#include "magic/magic_cast.hpp"
#include "magic/magic_consent.hpp"
#include "shell/magic_host.hpp"
#include "settings/preferences_json.hpp"
#include "support/json_codec.hpp"

namespace kivo::lib {

void register_magic_commands(CommandTable& table) {
  table.main("get_magic_state", [](AppHandle& app, const Args&) -> CommandResult {
    return json::encode(current_magic_payload(*magic_host(app)));
  });
  table.main("trigger_magic_optimize_now", [](AppHandle& app, const Args&) -> CommandResult {
    trigger_magic_shortcut(magic_host(app));
    return null_result();
  });
  // Pastes through synthetic keys and sleeps between them: off the main thread.
  table.blocking("undo_last_magic_optimization", [](AppHandle& app, const Args&) -> CommandResult {
    auto undone = undo_last_magic_optimization_internal(*magic_host(app));
    // The error goes to the page as a failed command, distinct from a successful result.
    if (!undone.ok()) return support::fail(undone.error());
    return json::Value(undone.value());
  });
  table.main("confirm_magic_privacy_consent", [](AppHandle& app, const Args& args) -> CommandResult {
    // Consent has no default here: the page must state the answer.
    auto saved = confirm_magic_privacy_consent_internal(*magic_host(app), args.required<bool>("granted"));
    if (!saved.ok()) return support::fail(saved.error());
    return json::encode(saved.value());
  });
  table.main("mute_magic_for_current_app", [](AppHandle& app, const Args& args) -> CommandResult {
    // The name may be left out; its absence is handed on for the callee to resolve.
    mute_magic_for_current_app(*magic_host(app), args.optional<std::string>("appName"));
    return null_result();
  });
}

}  // namespace kivo::lib
