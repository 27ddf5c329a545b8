#include "magic/magic_consent.hpp"

#include <cstdlib>
#include <limits>

#include "platform/clipboard_and_front.hpp"
#include "magic/magic_cast.hpp"
#include "magic/magic_paste_back.hpp"
#include "audio/commands.hpp"
#include "platform/desktop_names.hpp"

namespace kivo::lib {

using namespace std::chrono_literals;
namespace mo = magic_optimizer;

namespace {

std::string restore_undo_after_clipboard_failure(MagicHost& host, mo::OriginalTextVault record, mo::MagicPhase phase,
                                                 const std::string& error, bool en) {
  {
    auto c = host.magic_controller().lock();
    if (c.poisoned()) std::abort();
    c->last_cast() = std::move(record);
    c->set_phase(std::move(phase));
  }
  emit_magic_state(host);
  return en ? "Undo failed: could not write to the clipboard (" + error +
                  "). The original text is kept; try undo again."
            : "撤回失败：写入剪贴板出错（" + error + "），原文仍保留，可再次撤回。";
}

}  // namespace

support::Result<user_settings::StoredUserPreferences> confirm_magic_privacy_consent_internal(MagicHost& host,
                                                                                           bool granted) {
  // Only the consent is ours: every other field stays as the other writers left it.
  auto saved = host.commit_preferences(
      [granted](user_settings::StoredUserPreferences& p) { p.magicOptimize.consentGranted = granted; });
  if (!saved.ok()) return support::fail(saved.error());
  if (!granted) {
    {
      auto c = host.magic_controller().lock();
      if (!c.poisoned()) c->set_phase(mo::phase::Idle{});
    }
    emit_magic_state(host);
  }
  return saved.value();
}

support::Result<bool> undo_last_magic_optimization_internal(MagicHost& host) {
  const bool en = host.english();
  std::optional<mo::OriginalTextVault> record;
  mo::MagicPhase taken;
  {
    auto c = host.magic_controller().lock();
    if (c.poisoned()) std::abort();
    record = std::exchange(c->last_cast(), std::nullopt);
    taken = c->phase();
    c->set_phase(mo::phase::Idle{});
  }
  if (!record) {
    emit_magic_state(host);
    return false;
  }
  // The field must still hold what the cast wrote, or what it read when the result never landed.
  const auto& anchor = record->anchor;
  std::vector<std::uint64_t> accepted{mo::hash_window_text(anchor.pid, anchor.window, record->original_text)};
  if (record->optimized_text) accepted.push_back(mo::hash_window_text(anchor.pid, anchor.window, *record->optimized_text));
  // A field busy when the user asks is waited for as the cast's paste waits for it: read once, a
  // late answer would send the original to the clipboard over the user's own.
  const bool same = anchored_field_is(host, anchor, accepted);
  mark_own_input(host, 500ms);
  const auto copied_back = [&] {
    show_transient_failure(host, en ? "✦ Original text copied back to clipboard—paste to restore"
                                   : "✦ 原文已复制回剪贴板，切回原输入框 " + platform::primary_chord("V") + " 即可无损恢复");
  };
  if (same && !host.platform().keyboard.secure_input_enabled()) {
    std::string error;
    switch (paste_into_anchored_field(host, anchor, record->original_text, accepted, &error)) {
      case PasteLanding::NotPosted:
        return support::fail(restore_undo_after_clipboard_failure(host, std::move(*record), std::move(taken), error, en));
      case PasteLanding::KeptPart:
      case PasteLanding::LeftOnClipboard:
        copied_back();  // the field did not take it (whole, or in time); the original stays on the clipboard
        break;
      case PasteLanding::Unconfirmed:
        show_transient_failure(host, en ? "✦ Original sent back to the field—Kivo can't see whether it arrived; it's also on the clipboard"
                                        : "✦ 原文已发回输入框，但无法确认是否写入；原文也留在剪贴板中");
        break;
      case PasteLanding::InPlace:
        emit_magic_state(host);
        break;
    }
  } else {
    auto written = clipboard_and_front::write_clipboard_utf8(host.platform(), record->original_text);
    if (!written.ok())
      return support::fail(
          restore_undo_after_clipboard_failure(host, std::move(*record), std::move(taken), written.error(), en));
    copied_back();
  }
  audio_engine::play_interaction_sfx(host.audio(), "prompt_copied");
  update_stats_and_persist(host, MagicCounter::Undone);
  return true;
}

void mute_magic_for_current_app(MagicHost& host, const std::optional<std::string>& app_name) {
  {
    auto c = host.magic_controller().lock();
    if (c.poisoned()) std::abort();
    std::string name;
    if (app_name) {
      name = *app_name;
    } else if (auto* offer = std::get_if<mo::phase::SuggestReady>(&c->phase())) {
      name = offer->app;
    }
    c->mute_app_for_cooldown(name, host.platform().clock().now());
  }
  emit_magic_state(host);
}

void handle_magic_bubble_click(const MagicHostPtr& host_ptr) {
  MagicHost& host = *host_ptr;
  mo::MagicPhase phase;
  {
    auto c = host.magic_controller().lock();
    if (c.poisoned()) std::abort();
    phase = c->phase();
  }
  if (std::holds_alternative<mo::phase::SuggestReady>(phase) || std::holds_alternative<mo::phase::AwaitingConsent>(phase))
    trigger_magic_shortcut(host_ptr);
  else if (std::holds_alternative<mo::phase::SuccessUndoable>(phase))
    // Off the main loop, as a cast is: undo waits for the field, and the field asks this program's
    // main loop for the clipboard it pastes.
    host.platform().scheduler.spawn_task([host_ptr] { (void)undo_last_magic_optimization_internal(*host_ptr); });
}

}  // namespace kivo::lib
