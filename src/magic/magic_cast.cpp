#include "magic/magic_cast.hpp"

#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <variant>

#include "platform/clipboard_and_front.hpp"
#include "magic/magic_consent.hpp"
#include "magic/magic_paste_back.hpp"
#include "magic/magic_pasteboard.hpp"
#include "audio/commands.hpp"
#include "platform/desktop_names.hpp"
#include "prompt/fidelity.hpp"
#include "magic/magic_request.hpp"
#include "magic/magic_secret_screen.hpp"
#include "prompt/streaming_engine.hpp"
#include "support/unicode.hpp"

namespace kivo::lib {

using namespace std::chrono_literals;
namespace mo = magic_optimizer;

namespace {

// The running cast's transfer, stopped by a cancel so the endpoint is not left streaming.
struct ActiveTransfer {
  std::mutex mutex;
  std::uint64_t generation = 0;
  std::stop_source stop;
};
ActiveTransfer& active_transfer() {
  static ActiveTransfer t;
  return t;
}

void cancel_active_transfer() {
  auto& t = active_transfer();
  std::lock_guard<std::mutex> g(t.mutex);
  t.stop.request_stop();
}

std::stop_token begin_transfer(std::uint64_t generation) {
  auto& t = active_transfer();
  std::lock_guard<std::mutex> g(t.mutex);
  t.generation = generation;
  t.stop = std::stop_source();
  return t.stop.get_token();
}

mo::MagicOptimizerController& locked_or_die(support::Guarded<mo::MagicOptimizerController>::Lock& lock) {
  if (lock.poisoned()) std::abort();
  return *lock;
}

std::string terminal_or_secure_text(bool en) {
  return en ? "✦ Magic is disabled in terminals & password fields for safety" : "✦ 为保护安全，终端与密码框内不执行魔法替换哦";
}

std::string focus_text(bool en) {
  return en ? "✦ Focus an editable input box with text first" : "✦ 请先将光标放在包含文字的输入框内再按快捷键施法";
}

// A press while a cast reads its field (it shows no phase of its own meanwhile) is refused aloud.
// Under the controller's lock, so the bubble never replaces a cast's own phase set meanwhile.
bool refuse_while_capturing(MagicHost& host, mo::MagicOptimizerController& c) {
  if (c.running_cast() == 0 || std::holds_alternative<mo::phase::Casting>(c.phase()) ||
      std::holds_alternative<mo::phase::PastingBack>(c.phase()))
    return false;
  const bool en = host.english();
  c.set_phase(mo::phase::FailedRecover{en ? "✦ Still reading the text field—its app is slow to answer; the cast goes on"
                                          : "✦ 仍在读取输入框（所在应用响应较慢），施法会继续进行",
                                       host.platform().clock().now() + kFailureShown});
  return true;
}

std::string slow_field_text(bool en) {
  return en ? "✦ The app with the text field did not answer in time—press again once it responds"
            : "✦ 输入框所在的应用未能及时响应，请待它恢复后再按一次";
}

struct Captured {
  mo::SourceAnchor anchor;
  std::string text;
  // Hash of what Accessibility showed of the field at capture, to recognise it at paste time.
  std::optional<std::uint64_t> field_hash;
  // The text as the program's keys copied it onto the clipboard, when they did.
  std::optional<std::string> copied;
};

mo::SourceAnchor anchor_of(const platform::FocusedEditableProbe& p) {
  return mo::SourceAnchor{p.app_name.empty() ? "App" : p.app_name, p.pid.value_or(0), mo::probe_window(p)};
}

// The captured text, or the failure text to show.
std::variant<Captured, std::string> capture(MagicHost& host, bool en) {
  // A field that shows its text, or one that must be refused, is settled; any other reading is
  // asked again while the application is slow to answer.
  const auto reading = read_focused_field_patiently(host, [](const FocusedField& f) {
    const auto& p = f.probe;
    return !p.pid || p.secure || p.terminal || f.foreground.secure_field ||
           (p.editable && p.text && holds_text(*p.text));
  });
  const auto& field = reading.field;
  if (field && (field->probe.secure || field->probe.terminal || field->foreground.secure_field))
    return terminal_or_secure_text(en);
  // Without trust no field can be read, so the focus hint below would always be shown instead.
  if (!host.platform().accessibility.is_trusted())
    return std::string(en ? platform::kDesktopNames.accessibility_first_en
                          : platform::kDesktopNames.accessibility_first_zh);
  // A field that cannot be edited would take the select-all and paste elsewhere. An application
  // that left requests unanswered may hold the field all the same: the user is told it did not
  // answer in time rather than sent to look for a field.
  if (!field || !field->probe.pid || !field->probe.editable) return reading.slow ? slow_field_text(en) : focus_text(en);
  const auto& probe = field->probe;
  const mo::SourceAnchor anchor = anchor_of(probe);
  std::optional<std::uint64_t> field_hash;
  if (probe.text) field_hash = mo::hash_window_text(anchor.pid, anchor.window, *probe.text);
  if (probe.text && holds_text(*probe.text))
    return Captured{anchor, *probe.text, field_hash, std::nullopt};
  // Copying the text out takes select-all and copy chords; in a terminal the copy chord stops the
  // running program, so a window that may be one is left alone when its text cannot be read.
  if (may_be_terminal_window(*field)) return terminal_or_secure_text(en);
  // An application that answers again has handled the keys, unless it is a browser answering for
  // a busy page: there only the copy itself counts, within its bound.
  CopySource source{anchor.window, nullptr};
  if (!field_may_be_in_web_page(host, *field))
    source.answers = [&host, &anchor] { return field_application_answers(host, anchor); };
  mark_own_input(host, 500ms);
  auto copied = capture_input_via_clipboard_fallback(host.platform(), source);
  if (const auto* failure = std::get_if<CaptureFailure>(&copied)) {
    switch (*failure) {
      case CaptureFailure::PasteboardNotBorrowable:
        return std::string(en ? "✦ The clipboard can't be saved and put back safely—copy something small, or use a field Kivo can read"
                              : "✦ 剪贴板内容无法完整保存，不能安全借用：请先复制一小段文字，或换用可直接读取的输入框");
      case CaptureFailure::NoAnswer:
        return slow_field_text(en);
      case CaptureFailure::NoText:
        break;
    }
    return focus_text(en);
  }
  std::string text = std::get<std::string>(std::move(copied));
  if (!holds_text(text)) return focus_text(en);
  return Captured{anchor, text, field_hash, text};
}

// When this program is in front (the bubble or the panel was clicked), the field to work on is in
// the application the user came from. One that has quit cannot be activated: the capture then
// finds no foreign window and says so, and no key reaches this program's own windows.
void give_focus_back(MagicHost& host) {
  if (!clipboard_and_front::is_kivo_frontmost_app(host.platform())) return;
  const std::optional<std::int32_t> pid = host.recorded_external_pid();
  if (!pid) return;
  if (*pid >= 1) (void)host.platform().workspace.activate(*pid);
  host.platform().clock().sleep_for(65ms);
}

std::string strip_nul(std::string s) {
  std::erase(s, '\0');
  return s;
}

bool keeps_media_token(std::string_view t) {
  auto lower_prefix = [&](std::string_view p) {
    if (t.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(t[i])) != p[i]) return false;
    return true;
  };
  return t.starts_with("--") || t.find("mm") != std::string_view::npos || lower_prefix("f/") ||
         t.find(':') != std::string_view::npos;
}

}  // namespace

void trigger_magic_shortcut(const MagicHostPtr& host_ptr) {
  MagicHost& host = *host_ptr;
  bool cancelled = false, refused = false;
  {
    auto lock = host.magic_controller().lock();
    auto& c = locked_or_die(lock);
    if (std::holds_alternative<mo::phase::Casting>(c.phase())) {
      // Nothing of the cancelled cast touches the clipboard again: the next press may start one.
      mo::cast_generation().fetch_add(1);
      c.set_phase(mo::phase::Idle{});
      c.end_cast(c.running_cast());
      cancelled = true;
    } else if (std::holds_alternative<mo::phase::PastingBack>(c.phase())) {
      return;  // the field is being written; a second paste on top of it would garble it
    } else {
      refused = refuse_while_capturing(host, c);
    }
  }
  if (cancelled) cancel_active_transfer();
  if (cancelled || refused) return emit_magic_state(host);
  bool enabled = false, consented = false, awaiting = false;
  {
    auto prefs = host.preferences().lock();
    if (prefs.poisoned()) std::abort();
    auto lock = host.magic_controller().lock();
    enabled = prefs->magicOptimize.enabled;
    consented = prefs->magicOptimize.consentGranted;
    awaiting = std::holds_alternative<mo::phase::AwaitingConsent>(locked_or_die(lock).phase());
  }
  if (!enabled) return;
  if (!consented && !awaiting) {
    auto field = read_focused_field(host);
    std::optional<std::string> name;
    if (field && field->probe.pid) name = field->probe.app_name.empty() ? "App" : field->probe.app_name;
    {
      auto lock = host.magic_controller().lock();
      locked_or_die(lock).set_phase(mo::phase::AwaitingConsent{name, host.platform().clock().now()});
    }
    audio_engine::play_interaction_sfx(host.audio(), "magic_suggest");
    emit_magic_state(host);
    return;
  }
  if (!consented) (void)confirm_magic_privacy_consent_internal(host, true);
  std::uint64_t claim = 0;
  {
    auto lock = host.magic_controller().lock();
    auto& c = locked_or_die(lock);
    // Another press may have started one since.
    if (c.running_cast() == 0)
      claim = c.claim_cast();
    else
      (void)refuse_while_capturing(host, c);
  }
  if (claim == 0) return emit_magic_state(host);
  host.platform().scheduler.spawn_task([host_ptr, claim] {
    run_magic_cast_pipeline(host_ptr);
    auto lock = host_ptr->magic_controller().lock();
    locked_or_die(lock).end_cast(claim);
  });
}

void run_magic_cast_pipeline(MagicHostPtr host_ptr) {
  MagicHost& host = *host_ptr;
  const bool en = host.english();
  give_focus_back(host);
  auto captured_or = capture(host, en);
  if (auto* failure = std::get_if<std::string>(&captured_or)) return show_transient_failure(host, *failure);
  Captured captured = std::get<Captured>(std::move(captured_or));
  if (mo::contains_sensitive_secret(captured.text))
    return show_transient_failure(host, en ? "✦ Detected secret key/token—upload blocked automatically"
                                          : "✦ 检测到疑似密钥或私钥凭证，已自动拦截上传");

  mo::MagicRequestPrefs request_prefs;
  {
    auto prefs = host.preferences().lock();
    if (prefs.poisoned()) std::abort();
    request_prefs = {prefs->magicOptimize.defaultRole, prefs->magicOptimize.thinkingMode,
                     prefs->magicOptimize.triageMode, prefs->clientProfile};
  }
  auto built_or = mo::build_optimize_request_from_prefs(captured.text, request_prefs, en);
  if (auto* message = std::get_if<std::string>(&built_or)) return show_transient_failure(host, *message);
  auto built = std::get<mo::BuiltRequest>(std::move(built_or));

  const std::uint64_t generation = mo::cast_generation().fetch_add(1) + 1;
  const std::stop_token stop = begin_transfer(generation);
  {
    auto lock = host.magic_controller().lock();
    auto& c = locked_or_die(lock);
    c.forget_ignores(captured.anchor.app_name);
    c.last_cast() = mo::OriginalTextVault{captured.anchor, captured.text, std::nullopt, host.platform().clock().now()};
    c.set_phase(mo::phase::Casting{captured.anchor, built.preview_title, host.platform().clock().now(), generation});
  }
  host.audio().trigger_magic_cast_chime();
  emit_magic_state(host);
  update_stats_and_persist(host, MagicCounter::Triggered);

  std::string role_id = built.request.roleId;
  std::string shown_title = built.preview_title;
  std::string output;
  std::vector<std::string> missing;
  auto sink = [&](const prompt_engine::OptimizeStreamChunk& chunk) {
    if (mo::cast_generation().load(std::memory_order_acquire) != generation) return;
    if (chunk.matchedRoleId && !support::trim_white_space(*chunk.matchedRoleId).empty())
      role_id = std::string(support::trim_white_space(*chunk.matchedRoleId));
    if (chunk.matchedRoleTitle) {
      const std::string title(support::truncate_chars(*chunk.matchedRoleTitle, 12));
      if (!title.empty() && title != shown_title) {
        shown_title = title;
        auto lock = host.magic_controller().lock();
        auto& c = locked_or_die(lock);
        if (auto* casting = std::get_if<mo::phase::Casting>(&c.phase()); casting && casting->generation == generation) {
          auto updated = *casting;
          updated.title = title;
          c.set_phase(updated);
        }
      }
      emit_magic_state(host);
    }
    output += chunk.delta;
    if (chunk.done && chunk.missingHardTokens) missing = *chunk.missingHardTokens;
  };
  prompt_engine::EngineOptions options;
  options.stop = stop;
  const auto failure = prompt_engine::execute_streaming_optimization(built.request, sink, options);
  if (mo::cast_generation().load(std::memory_order_acquire) != generation) return;
  if (failure) return show_transient_failure(host, "✦ " + *failure);
  std::string result = strip_nul(std::string(support::trim_white_space(output)));
  if (support::trim_white_space(result).empty())
    return show_transient_failure(host, en ? "✦ Model returned empty content—original input preserved"
                                          : "✦ 模型返回为空，已为你完整保留原输入框文案");
  if ((role_id == "image_generator" || role_id == "video_generator") && !missing.empty()) {
    std::vector<std::string> kept;
    for (const auto& t : missing)
      if (keeps_media_token(t)) kept.push_back(t);
    if (!kept.empty()) result = prompt_preprocess::append_missing_hard_constraints(result, kept, en);
  }

  {
    auto lock = host.magic_controller().lock();
    auto& c = locked_or_die(lock);
    // A cancel that came after the answer did: nothing is written.
    const auto* casting = std::get_if<mo::phase::Casting>(&c.phase());
    if (!casting || casting->generation != generation) return;
    if (c.last_cast()) c.last_cast()->optimized_text = result;
    c.set_phase(mo::phase::PastingBack{captured.anchor, shown_title});
  }
  emit_magic_state(host);

  std::vector<std::uint64_t> accepted;
  if (captured.field_hash) accepted.push_back(*captured.field_hash);
  const auto& anchor = captured.anchor;
  const bool in_place = anchored_field_is(host, anchor, accepted) && host.platform().accessibility.is_trusted();
  mark_own_input(host, 550ms);
  const PasteLanding landing =
      in_place ? paste_into_anchored_field(host, anchor, result, accepted, nullptr, captured.copied) : PasteLanding::NotPosted;
  const bool pasted = landing == PasteLanding::InPlace;
  std::optional<std::string> fallback_error;
  if (landing == PasteLanding::NotPosted) {
    auto written = clipboard_and_front::write_clipboard_utf8(host.platform(), result);
    if (!written.ok()) fallback_error = written.error();
  }
  audio_engine::play_interaction_sfx(host.audio(), "optimize_done");
  if (fallback_error) {
    // The result could not be delivered anywhere: say so rather than claim it was copied.
    return show_transient_failure(host, en ? "✦ Could not paste or copy the result (" + *fallback_error + ")"
                                          : "✦ 结果无法写入输入框或剪贴板（" + *fallback_error + "）");
  }
  const auto now = host.platform().clock().now();
  {
    auto lock = host.magic_controller().lock();
    auto& c = locked_or_die(lock);
    if (pasted) {
      c.note_own_text(mo::hash_window_text(captured.anchor.pid, captured.anchor.window, result));
      c.set_phase(mo::phase::SuccessUndoable{captured.anchor, shown_title, now + 8s});
    } else {
      // Keys went to a field that did not take the text in time, kept only part of it, or may have
      // taken it unseen: the bubble says which.
      c.set_phase(mo::phase::ClipboardFallback{captured.anchor.app_name, now + 6s,
                                               landing == PasteLanding::LeftOnClipboard,
                                               landing == PasteLanding::KeptPart,
                                               landing == PasteLanding::Unconfirmed});
    }
  }
  emit_magic_state(host);
  update_stats_and_persist(host, pasted ? MagicCounter::Succeeded : MagicCounter::FallbackCopied);
}

}  // namespace kivo::lib
