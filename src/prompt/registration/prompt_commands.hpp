#pragma once
// Routes the prompt optimizer's page commands to their bodies in src/prompt. Header-only so that
// the app shell, which already links the prompt library, compiles it without a library cycle.
#include "shell/dispatcher.hpp"
#include "platform/clipboard_and_front.hpp"
#include "audio/commands.hpp"
#include "prompt/client_profile.hpp"
#include "prompt/commands.hpp"
#include "support/unicode.hpp"

namespace kivo::lib {

inline constexpr std::string_view kCopyEmptyText = "复制内容为空";

// A page names the stored key it means rather than sending it (what a page sends could reach
// another program that took its port after the run): a blank key becomes the record's.
inline void fill_stored_key(AppHandle& app, std::string_view stored, std::string& key) {
  if (stored.empty() || !support::trim_white_space(key).empty()) return;
  auto prefs = app.state().preferences.lock();
  if (prefs.poisoned()) return;
  key = prompt_engine::stored_api_key(prefs->clientProfile, stored);
}

// `stream_optimize_prompt` (argument `request`) and `test_llm_connection` (argument `req`, both with
// the key or the name of the stored one, `storedKey`) wait on
// the network for up to minutes, so they run on the runtime's blocking pool; `copy_prompt_to_clipboard`
// (argument `text`) runs on the main thread.
inline void register_prompt_commands(CommandTable& table) {
  table.blocking("stream_optimize_prompt", [](AppHandle& app, const Args& args) -> CommandResult {
    auto request = args.required<prompt_engine::OptimizeRequest>("request");
    fill_stored_key(app, request.storedKey, request.apiKey);
    return prompt_engine::run_stream_optimize_prompt(
        request, [&app](std::string_view event, const json::Value& payload) { (void)app.emit(event, payload); });
  });
  table.blocking("test_llm_connection", [](AppHandle& app, const Args& args) -> CommandResult {
    auto request = args.required<prompt_engine::ConnectionTestRequest>("req");
    fill_stored_key(app, request.storedKey, request.apiKey);
    return prompt_engine::run_test_llm_connection(request);
  });
  // The panel's copy button: the text goes to the clipboard as given (spaces included). The copy is
  // marked as this program's own first, so the companion does not take it for the user's.
  table.main("copy_prompt_to_clipboard", [](AppHandle& app, const Args& args) -> CommandResult {
    const auto text = args.required<std::string>("text");
    if (support::trim_white_space(text).empty()) return support::fail(std::string(kCopyEmptyText));
    {
      auto activity = app.state().activity.lock();
      if (activity.poisoned()) return support::fail(std::string(support::kPoisonedLockText));
      activity->mark_self_copy(app.platform().clock().now());
    }
    auto written = clipboard_and_front::write_clipboard_utf8(app.platform(), text);
    if (!written.ok()) return support::fail(written.error());
    audio_engine::play_interaction_sfx(app.state().audio_tx, "prompt_copied");
    return null_result();
  });
}

}  // namespace kivo::lib
