#include "magic/controller.hpp"

#include <algorithm>

#include "platform/desktop_names.hpp"
#include "prompt/expert_roles.hpp"
#include "magic/magic_secret_screen.hpp"
#include "support/unicode.hpp"

namespace kivo::magic_optimizer {
namespace {

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "{}") == 0 && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

bool same_window(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) { return a == b; }

std::uint64_t elapsed_ms(Instant from, Instant to) {
  const auto d = support::elapsed_between(from, to);
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

std::string_view phase_name(const MagicPhase& p) {
  static constexpr std::string_view names[] = {"idle",
                                               "suggest_ready",
                                               "awaiting_consent",
                                               "casting",
                                               "pasting_back",
                                               "success_undoable",
                                               "clipboard_fallback",
                                               "failed_recover"};
  return names[p.index()];
}

std::atomic<std::uint64_t>& cast_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

std::uint64_t hash_window_text(std::int32_t pid, std::optional<std::uint32_t> window, std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto mix = [&h](unsigned char byte) {
    h ^= byte;
    h *= 0x100000001b3ULL;
  };
  const auto upid = static_cast<std::uint32_t>(pid);
  const std::uint32_t win = window.value_or(0);
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(upid >> (8 * i)));
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(win >> (8 * i)));
  for (unsigned char c : support::trim_white_space(text)) mix(c);
  return h;
}

MagicStatePayload MagicOptimizerController::build_payload(std::string_view shortcut, bool english) const {
  MagicStatePayload p = MagicStatePayload::idle(format_shortcut_display(shortcut));
  p.phase = std::string(phase_name(phase_));
  const std::string& s = p.shortcutLabel;
  const bool has_record = last_cast_.has_value();
  std::visit(
      [&](const auto& ph) {
        using T = std::decay_t<decltype(ph)>;
        if constexpr (std::is_same_v<T, phase::SuggestReady>) {
          p.targetApp = ph.app;
          p.bubbleText = fill(english ? "✦ Optimize prompt? Press {}" : "✦ 需要帮你施法优化提示词吗？按 {}", {s});
          p.canTriggerCast = p.canMuteApp = true;
        } else if constexpr (std::is_same_v<T, phase::AwaitingConsent>) {
          p.targetApp = ph.app;
          p.bubbleText = fill(english ? "✦ Privacy Confirm: Send input text to your configured LLM (zero logs)? Press {} again"
                                      : "✦ 首次授权：将读取当前输入框文本发往你配置的模型优化（零日志留存），再按 {} 确认施法",
                              {s});
          p.canConfirmConsent = p.canCancel = true;
        } else if constexpr (std::is_same_v<T, phase::Casting>) {
          p.targetApp = ph.anchor.app_name;
          p.matchedRoleTitle = ph.title;
          p.bubbleText = fill(english ? "✦ Casting [{}] magic… ({} to cancel)" : "✦ 正在以「{}」施法优化…（按 {} 取消）",
                              {ph.title, s});
          p.canCancel = true;
        } else if constexpr (std::is_same_v<T, phase::PastingBack>) {
          p.targetApp = ph.anchor.app_name;
          p.matchedRoleTitle = ph.title;
          p.bubbleText = english ? "✨ Writing optimized prompt back…" : "✨ 魔法凝聚完成，正在注入原输入框…";
        } else if constexpr (std::is_same_v<T, phase::SuccessUndoable>) {
          p.targetApp = ph.anchor.app_name;
          p.matchedRoleTitle = ph.title;
          p.bubbleText = fill(english ? "✨ Magic applied! Press {} or tap here to undo" : "✨ 施法完成！按 {} 或点此撤回原文",
                              {platform::primary_chord("Z")});
          p.canUndo = has_record;
        } else if constexpr (std::is_same_v<T, phase::ClipboardFallback>) {
          p.targetApp = ph.app;
          p.bubbleText =
              ph.field_kept_part
                  ? std::string(english ? "✨ Optimized, but the field kept only part of it—the whole text is on the clipboard"
                                        : "✨ 已优化，但输入框只保留了其中一部分：完整结果在剪贴板中")
              : ph.field_may_hold_it
                  ? std::string(english ? "✨ Optimized and sent to the field—Kivo can't see whether it arrived; the rewrite is also on the clipboard"
                                        : "✨ 已优化并发往输入框，但无法确认是否写入；优化结果也留在剪贴板中")
              : ph.field_did_not_take_it
                  ? fill(english ? "✨ Optimized, but the field didn't take it in time—it's on the clipboard: press {} there to paste"
                                 : "✨ 已优化，但输入框未能及时接收：结果在剪贴板中，回输入框按 {} 粘贴即可",
                         {platform::primary_chord("V")})
                  : fill(english ? "✨ Optimized & copied! Press {} in your input box to paste"
                                 : "✨ 已优化并复制！回输入框按 {} 粘贴即可",
                         {platform::primary_chord("V")});
          p.canUndo = has_record;
        } else if constexpr (std::is_same_v<T, phase::FailedRecover>) {
          p.bubbleText = ph.message;
        }
      },
      phase_);
  return p;
}

TickOutcome MagicOptimizerController::on_probe_tick(const FocusedEditableProbe& probe, std::uint64_t idle_ms,
                                                    const OfferSettings& settings, bool sensing_active,
                                                    bool optimizer_visible, std::string_view shortcut, bool english,
                                                    Instant now) {
  auto payload = [&](TickOutcomeKind kind = TickOutcomeKind::Payload) {
    return TickOutcome{kind, build_payload(shortcut, english), {}};
  };
  if (is_idle(phase_))
    return idle_tick(probe, idle_ms, settings, sensing_active, optimizer_visible, shortcut, english, now);
  if (auto* offer = std::get_if<phase::SuggestReady>(&phase_)) {
    const bool lost = !probe.pid || *probe.pid != offer->pid || (offer->window && probe_window(probe) != offer->window);
    std::optional<std::uint64_t> new_hash;
    if (probe.text) new_hash = hash_window_text(offer->pid, offer->window, *probe.text);
    const bool changed = new_hash && *new_hash != offer->hash;
    const bool keep = !changed && support::elapsed_between(offer->offered, now) < std::chrono::seconds(18);
    bool count = true;
    if (!sensing_active || !settings.enabled || optimizer_visible || probe.terminal || probe.secure || lost) {
      count = !keep;
    } else if (keep) {
      return {};
    }
    if (changed) {
      watched_hash_ = new_hash;
      last_typing_ = now;
      typed_since_offer_ = true;
    }
    const std::string app = offer->app;
    return withdraw_offer(app, count, shortcut, english, now);
  }
  if (auto* consent = std::get_if<phase::AwaitingConsent>(&phase_)) {
    if (optimizer_visible || support::elapsed_between(consent->asked, now) >= std::chrono::seconds(20)) {
      phase_ = phase::Idle{};
      return payload();
    }
    return {};
  }
  std::optional<Instant> deadline;
  if (auto* s = std::get_if<phase::SuccessUndoable>(&phase_)) deadline = s->deadline;
  if (auto* c = std::get_if<phase::ClipboardFallback>(&phase_)) deadline = c->deadline;
  if (auto* f = std::get_if<phase::FailedRecover>(&phase_)) deadline = f->deadline;
  if (deadline && now >= *deadline) {
    phase_ = phase::Idle{};
    return payload();
  }
  return {};
}

TickOutcome MagicOptimizerController::idle_tick(const FocusedEditableProbe& probe, std::uint64_t idle_ms,
                                                const OfferSettings& settings, bool sensing_active,
                                                bool optimizer_visible, std::string_view shortcut, bool english,
                                                Instant now) {
  if (optimizer_visible || !sensing_active || !settings.enabled || !probe.pid || probe.secure || probe.terminal ||
      !probe.editable)
    return {};
  if (auto it = muted_.find(probe.app_name); it != muted_.end()) {
    if (now < it->second) return {};
    muted_.erase(it);
  }
  const std::int32_t pid = *probe.pid;
  if (!watched_field_ || watched_field_->first != pid || !same_window(watched_field_->second, probe_window(probe))) {
    watched_field_ = std::make_pair(pid, probe_window(probe));
    watched_hash_.reset();
    if (probe.text) watched_hash_ = hash_window_text(pid, probe_window(probe), *probe.text);
    last_typing_.reset();
    typed_since_offer_ = false;
    return {};
  }
  if (probe.composing) {
    last_typing_ = now;
    typed_since_offer_ = true;
    return {};
  }
  if (!probe.text) return {};
  const std::string_view trimmed = support::trim_white_space(*probe.text);
  const std::size_t chars = support::char_count(trimmed);
  if (chars == 0) {
    watched_hash_.reset();
    return {};
  }
  const std::uint64_t hash = hash_window_text(pid, probe_window(probe), trimmed);
  if (watched_hash_ != hash) {
    watched_hash_ = hash;
    last_typing_ = now;
    typed_since_offer_ = true;
    return {};
  }
  if (chars < 10 || !typed_since_offer_ || own_hashes_.contains(hash) || !last_typing_ ||
      contains_sensitive_secret(trimmed))
    return {};
  const std::uint64_t threshold = std::clamp<std::uint32_t>(settings.idle_threshold_secs, 5, 30) * 1000ULL;
  if (std::min(idle_ms, elapsed_ms(*last_typing_, now)) < threshold) return {};
  if (own_hashes_.size() > kOwnTextCap) own_hashes_.clear();
  own_hashes_.insert(hash);
  typed_since_offer_ = false;
  phase_ = phase::SuggestReady{probe.app_name.empty() ? "App" : probe.app_name, pid, probe_window(probe), now, hash};
  return TickOutcome{TickOutcomeKind::Offered, build_payload(shortcut, english), {}};
}

TickOutcome MagicOptimizerController::withdraw_offer(const std::string& app, bool count_ignore,
                                                     std::string_view shortcut, bool english, Instant now) {
  const bool muted = count_ignore && note_ignored_suggestion(app, now);
  phase_ = phase::Idle{};
  TickOutcome out{muted ? TickOutcomeKind::AutoMuted : TickOutcomeKind::Payload, build_payload(shortcut, english), {}};
  if (muted) out.muted_app = app;
  return out;
}

TickOutcome MagicOptimizerController::on_fast_keystroke(Instant now, std::string_view shortcut, bool english) {
  typed_since_offer_ = true;
  last_typing_ = now;
  if (auto* offer = std::get_if<phase::SuggestReady>(&phase_)) {
    const std::string app = offer->app;
    return withdraw_offer(app, true, shortcut, english, now);
  }
  if (std::holds_alternative<phase::AwaitingConsent>(phase_)) {
    phase_ = phase::Idle{};
    return TickOutcome{TickOutcomeKind::Payload, build_payload(shortcut, english), {}};
  }
  return {};
}

bool MagicOptimizerController::note_ignored_suggestion(const std::string& app, Instant now) {
  if (app.empty()) return false;
  std::uint8_t& count = ignores_[app];
  if (count < 255) ++count;
  if (count < kIgnoresBeforeMute) return false;
  count = 0;
  muted_[app] = now + kMuteCooldown;
  return true;
}

void MagicOptimizerController::mute_app_for_cooldown(const std::string& app, Instant now) {
  if (!support::trim_white_space(app).empty()) {
    ignores_.erase(app);
    muted_[app] = now + kMuteCooldown;
  }
  phase_ = phase::Idle{};
}

bool MagicOptimizerController::is_muted(const std::string& app, Instant now) const {
  auto it = muted_.find(app);
  return it != muted_.end() && now < it->second;
}

std::optional<std::uint8_t> MagicOptimizerController::ignore_count(const std::string& app) const {
  auto it = ignores_.find(app);
  if (it == ignores_.end()) return std::nullopt;
  return it->second;
}

void MagicOptimizerController::note_own_text(std::uint64_t hash) {
  if (own_hashes_.size() > kOwnTextCap) own_hashes_.clear();
  own_hashes_.insert(hash);
  watched_hash_ = hash;
  typed_since_offer_ = false;
}

}  // namespace kivo::magic_optimizer
