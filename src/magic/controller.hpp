#pragma once
// The magic optimizer's state: the phase of the feature with what each phase needs, the record
// undo restores, the watched field, and the per-application ignore counters and mutes. Decides
// when to offer a rewrite from the focused-field probes the activity loop hands it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "platform/focused_field.hpp"
#include "magic/state_payload.hpp"
#include "support/clock.hpp"

namespace kivo::magic_optimizer {

using support::Instant;

// The field a cast works on.
struct SourceAnchor {
  std::string app_name;  // "App" when the owner has no name
  std::int32_t pid = 0;
  std::optional<std::uint32_t> window;
  bool operator==(const SourceAnchor&) const = default;
};

using platform::FocusedEditableProbe;
// The probe's window number as the anchors and hashes hold it.
inline std::optional<std::uint32_t> probe_window(const FocusedEditableProbe& probe) {
  if (!probe.window_number) return std::nullopt;
  return static_cast<std::uint32_t>(*probe.window_number);
}

struct OriginalTextVault {
  SourceAnchor anchor;
  std::string original_text;
  std::optional<std::string> optimized_text;
  Instant started;
};

namespace phase {
struct Idle {};
struct SuggestReady {
  std::string app;
  std::int32_t pid = 0;
  std::optional<std::uint32_t> window;
  Instant offered;
  std::uint64_t hash = 0;
};
struct AwaitingConsent {
  std::optional<std::string> app;
  Instant asked;
};
struct Casting {
  SourceAnchor anchor;
  std::string title;
  Instant started;
  std::uint64_t generation = 0;
};
struct PastingBack {
  SourceAnchor anchor;
  std::string title;
};
struct SuccessUndoable {
  SourceAnchor anchor;
  std::string title;
  Instant deadline;
};
struct ClipboardFallback {
  std::string app;
  Instant deadline;
  // The paste was sent but the field had not taken it within the bound.
  bool field_did_not_take_it = false;
  // The field holds only the start of it (a length limit); the whole text is on the clipboard.
  bool field_kept_part = false;
  // The paste was sent and the field may hold the text, which cannot be seen (another program
  // took the clipboard over): the bubble does not ask for a second paste.
  bool field_may_hold_it = false;
};
struct FailedRecover {
  std::string message;
  Instant deadline;
};
}  // namespace phase

using MagicPhase = std::variant<phase::Idle, phase::SuggestReady, phase::AwaitingConsent, phase::Casting,
                                phase::PastingBack, phase::SuccessUndoable, phase::ClipboardFallback,
                                phase::FailedRecover>;

// "idle", "suggest_ready", ...
std::string_view phase_name(const MagicPhase& phase);
inline bool is_idle(const MagicPhase& phase) { return std::holds_alternative<phase::Idle>(phase); }

// Incremented at the start of every cast and on every cancel; a cast treats any change as a cancel.
std::atomic<std::uint64_t>& cast_generation();

// The stored settings the offer logic reads.
struct OfferSettings {
  bool enabled = true;
  std::uint32_t idle_threshold_secs = 10;
};

enum class TickOutcomeKind : std::uint8_t { Nothing, Payload, Offered, AutoMuted };
struct TickOutcome {
  TickOutcomeKind kind = TickOutcomeKind::Nothing;
  MagicStatePayload payload;
  std::string muted_app;
};

inline constexpr std::chrono::seconds kMuteCooldown{1800};
inline constexpr std::uint8_t kIgnoresBeforeMute = 3;
inline constexpr std::size_t kOwnTextCap = 256;

// FNV-1a 64 over the pid, the window number (0 when none), both little-endian, and the trimmed text.
std::uint64_t hash_window_text(std::int32_t pid, std::optional<std::uint32_t> window, std::string_view text);

class MagicOptimizerController {
 public:
  static MagicOptimizerController create() { return MagicOptimizerController(); }

  const MagicPhase& phase() const { return phase_; }
  void set_phase(MagicPhase phase) { phase_ = std::move(phase); }
  std::string_view phase_string() const { return phase_name(phase_); }

  MagicStatePayload build_payload(std::string_view shortcut, bool english) const;

  TickOutcome on_probe_tick(const FocusedEditableProbe& probe, std::uint64_t keyboard_idle_ms, const OfferSettings& settings,
                            bool sensing_active, bool optimizer_visible, std::string_view shortcut, bool english,
                            Instant now);
  TickOutcome on_fast_keystroke(Instant now, std::string_view shortcut, bool english);

  // True when this ignore muted the application.
  bool note_ignored_suggestion(const std::string& app, Instant now);
  void mute_app_for_cooldown(const std::string& app, Instant now);
  bool is_muted(const std::string& app, Instant now) const;
  std::optional<std::uint8_t> ignore_count(const std::string& app) const;
  void forget_ignores(const std::string& app) { ignores_.erase(app); }

  // The cast under way from its press until its task ends (0: none). The capture shows no phase of
  // its own while it waits for a slow application; claimed under the controller's lock, so that a
  // second press never starts a second cast beside it.
  std::uint64_t running_cast() const { return running_cast_; }
  std::uint64_t claim_cast() { return running_cast_ = ++casts_claimed_; }
  void end_cast(std::uint64_t id) {
    if (running_cast_ == id) running_cast_ = 0;
  }

  std::optional<OriginalTextVault>& last_cast() { return last_cast_; }
  // After an in-place paste: the written text is ours and is the field's current text.
  void note_own_text(std::uint64_t hash);

 private:
  MagicOptimizerController() = default;
  TickOutcome idle_tick(const FocusedEditableProbe& probe, std::uint64_t idle_ms, const OfferSettings& settings,
                        bool sensing_active, bool optimizer_visible, std::string_view shortcut, bool english,
                        Instant now);
  TickOutcome withdraw_offer(const std::string& app, bool count_ignore, std::string_view shortcut, bool english,
                             Instant now);

  std::optional<std::uint64_t> watched_hash_;
  std::optional<OriginalTextVault> last_cast_;
  MagicPhase phase_ = phase::Idle{};
  std::optional<Instant> last_typing_;
  std::unordered_set<std::uint64_t> own_hashes_;
  std::unordered_map<std::string, std::uint8_t> ignores_;
  std::unordered_map<std::string, Instant> muted_;
  std::optional<std::pair<std::int32_t, std::optional<std::uint32_t>>> watched_field_;
  bool typed_since_offer_ = false;
  std::uint64_t running_cast_ = 0;
  std::uint64_t casts_claimed_ = 0;
};

}  // namespace kivo::magic_optimizer
