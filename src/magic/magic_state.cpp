/*
 * Reads the text field under the keyboard, judges whether it is still the one a cast was anchored
 * to, and publishes the controller's state to the pages. Readings go through
 * read_focused_field_within; the callers differ in the wait per request, the budget and whether
 * they try again. field_is judges one reading, and anchored_field_is joins it with the patient
 * loop. The controller, activity and preferences sit behind the host's locks, and the functions
 * here release one before taking the next.
 */
#include "magic/magic_state.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "magic/default_shortcut.hpp"
#include "perch/perch_probes.hpp"
#include "perch/terminal_names.hpp"
#include "settings/preference_commands.hpp"
#include "settings/preferences_json.hpp"
#include "settings/preferences_file.hpp"
#include "support/json_codec.hpp"
#include "support/unicode.hpp"

namespace kivo::lib {

using namespace std::chrono_literals;

namespace {

// Returns a reference so the caller can raise the count in place. A value outside the enumerators
// lands on exposures.
std::uint64_t& counter_field(user_settings::MagicOptimizeStats& s, MagicCounter c) {
  switch (c) {
    case MagicCounter::Exposures: return s.exposures;
    case MagicCounter::Triggered: return s.triggered;
    case MagicCounter::Succeeded: return s.succeeded;
    case MagicCounter::FallbackCopied: return s.fallbackCopied;
    case MagicCounter::Undone: return s.undone;
    case MagicCounter::AutoMuted: return s.autoMuted;
  }
  return s.exposures;
}

// Returns a copy, so the text outlives the lock. Poisoned preferences yield the default shortcut.
std::string stored_shortcut(MagicHost& host) {
  auto prefs = host.preferences().lock();
  return prefs.poisoned() ? std::string(kDefaultMagicShortcut) : prefs->magicOptimize.shortcut;
}

}  // namespace

magic_optimizer::MagicStatePayload current_magic_payload(MagicHost& host) {
  const bool english = host.english();
  // Read before the controller is locked, so the two locks are not held together.
  const std::string shortcut = stored_shortcut(host);
  auto controller = host.magic_controller().lock();
  // Unlike poisoned preferences, a poisoned controller has no fallback: the process ends.
  if (controller.poisoned()) std::abort();
  return controller->build_payload(shortcut, english);
}

void emit_magic_state(MagicHost& host) {
  const auto payload = current_magic_payload(host);
  const bool active = payload.phase != "idle";
  {
    // The inner block frees the activity before the event goes out. If it is poisoned, only the
    // perch misses the change; the pages are still told.
    auto activity = host.activity().lock();
    if (!activity.poisoned()) activity->perch().set_magic_cast_active(active, host.platform().clock().now());
  }
  host.emit(kMagicStateEvent, json::encode(payload));
}

void show_transient_failure(MagicHost& host, std::string message) {
  {
    // The lock must end with this block, because emit_magic_state locks the controller again. The
    // phase carries its own deadline, now plus 5 s; nothing here waits for it.
    auto controller = host.magic_controller().lock();
    if (controller.poisoned()) std::abort();
    controller->set_phase(
        magic_optimizer::phase::FailedRecover{std::move(message), host.platform().clock().now() + kFailureShown});
  }
  emit_magic_state(host);
}

void update_stats_and_persist(MagicHost& host, MagicCounter counter) {
  // Counted on the newest record, under the writers' lock: no other save can lose the count.
  (void)host.commit_preferences([counter](user_settings::StoredUserPreferences& p) {
    std::uint64_t& value = counter_field(p.magicOptimize.stats, counter);
    // Stops at the largest value instead of wrapping round to 0.
    if (value < std::numeric_limits<std::uint64_t>::max()) ++value;
  });
}

namespace {

constexpr std::chrono::milliseconds kAskAgainPause{40};

// Both probes share one budget. The foreground is read first because the field probe takes it as
// input.
std::optional<FocusedField> read_focused_field_within(MagicHost& host, std::chrono::milliseconds budget) {
  window_perch::PerchProbes probes(host.platform());
  return window_perch::run_magic_probe(
      host.platform().clock(),
      [&probes] {
        FocusedField field;
        field.foreground = probes.read_foreground();
        field.probe = probes.probe_focused_editable(field.foreground);
        return field;
      },
      budget);
}

}  // namespace

std::optional<FocusedField> read_focused_field(MagicHost& host) {
  return read_focused_field_within(host, window_perch::kMagicProbeBudget);
}

// Example of the tries: the first keeps the probe's own waits within 1.5 s, the second waits 255
// ms per request, the third 765 ms. Further ones, 40 ms apart, come only while the last reading
// was slow.
PatientReading read_focused_field_patiently(MagicHost& host, const std::function<bool(const FocusedField&)>& good) {
  auto& clock = host.platform().clock();
  const auto end = clock.now() + kPatientFieldBound;
  PatientReading reading;
  // First as any probe reads (its own time-outs, its budget), then with a longer wait for every
  // answer and the time left for the whole reading. A stopped application answers each of those
  // tries at once with time-outs: it is asked again, with the longest wait, until the bound.
  using Wait = std::optional<std::chrono::milliseconds>;
  const Wait waits[] = {Wait(), Wait(kPatientWaits[0]), Wait(kPatientWaits[1])};
  for (std::size_t attempt = 0;; ++attempt) {
    // Rounded down to whole milliseconds, so less than 1 ms left ends the loop.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.now());
    if (left <= 0ms || (attempt >= std::size(waits) && !reading.slow)) break;
    // Past the three tries only a silent application is asked again, never in a tight loop.
    if (attempt >= std::size(waits)) clock.sleep_for(kAskAgainPause);
    // Attempts 3, 4 and later stay on the last entry, 765 ms.
    const Wait wait = waits[std::min(attempt, std::size(waits) - 1)];
    // Made anew each round and before the reading, which it governs without being passed to it;
    // its counts are looked at only afterwards.
    window_perch::ReadPatience patience(wait);
    // If the first try spends its full 1.5 s, the second may use the remaining 10.5 s.
    reading.field = read_focused_field_within(host, wait ? left : std::min(window_perch::kMagicProbeBudget, left));
    const bool whole = reading.field && patience.unanswered() == 0;
    // Left unanswered, or cut off by the time left while the application was answering.
    reading.slow = !whole && (patience.unanswered_by_application() > 0 ||
                              (!reading.field && patience.answered_by_application() > 0));
    // A whole reading ends the loop even when `good` rejects it, so callers must test the field
    // themselves. A partial one that `good` accepts is returned too, possibly with slow set.
    if (whole || (reading.field && good(*reading.field))) return reading;
  }
  // Time or tries ran out: this is the last reading, which may hold no field.
  return reading;
}

std::optional<FocusedField> read_focused_field_waiting(MagicHost& host, std::chrono::milliseconds wait,
                                                      std::chrono::milliseconds budget) {
  // Looks unused, but has to live until the reading returns for the wait to apply.
  window_perch::ReadPatience patience(wait);
  return read_focused_field_within(host, budget);
}

bool field_application_answers(MagicHost& host, const magic_optimizer::SourceAnchor& anchor) {
  window_perch::ReadPatience patience(kPatientWaits[0]);
  const auto field = read_focused_field_within(host, window_perch::kMagicProbeBudget);
  // The empty hash list leaves the text out of the test. A field found while some request went
  // unanswered does not count.
  return field && patience.unanswered() == 0 && field_is(*field, anchor, {});
}

// Climbs from the application's focused element through its parents until a web area turns up, the
// parents end or a request fails. A failed request yields true, the cautious answer.
bool field_may_be_in_web_page(MagicHost& host, const FocusedField& field) {
  // The first round only finds the focused element, so at most 15 roles are read.
  constexpr int kMostAncestors = 16;
  using platform::AxError;
  if (!field.probe.pid) return false;
  auto& ax = host.platform().accessibility;
  // Asked even while the backend holds the application back after a time-out, each request with
  // the longest patient wait: a busy machine must not make a page look like a plain window.
  const platform::AxInsist insist;
  // No value and an unsupported attribute are real answers; other errors leave the question open.
  const auto unanswered = [](AxError e) { return e != AxError::Ok && e != AxError::NoValue && e != AxError::AttributeUnsupported; };
  platform::AxElement node = ax.application(*field.probe.pid);
  if (!node) return true;
  for (int i = 0; i < kMostAncestors; ++i) {
    ax.set_messaging_timeout(node, kPatientWaits[1]);
    if (i > 0) {
      const auto role = ax.copy_attribute(node, "AXRole");
      if (unanswered(role.error)) return true;
      if (const auto* name = std::get_if<std::string>(&role.value); name && *name == "AXWebArea") return true;
    }
    const auto next = ax.copy_attribute(node, i == 0 ? "AXFocusedUIElement" : "AXParent");
    if (unanswered(next.error)) return true;
    const auto* element = std::get_if<platform::AxElement>(&next.value);
    // The chain ended without a web area, or the application has no focused element.
    if (next.error != AxError::Ok || !element || !*element) return false;
    node = *element;
  }
  return false;
}

// "ok" counts; " a " trims to one character and does not.
bool holds_text(std::string_view text) { return support::char_count(support::trim_white_space(text)) > 1; }

bool may_be_terminal_window(const FocusedField& field) {
  const auto& window = field.foreground.window;
  // Without a window the owner is unknown, which counts as a possible terminal.
  return field.probe.terminal || !window || window_perch::may_be_terminal_application(window->owner_name, window->owner_ids);
}

bool anchored_field_is(MagicHost& host, const magic_optimizer::SourceAnchor& anchor,
                       const std::vector<std::uint64_t>& accepted_hashes) {
  // Another process or window settles the matter at once. The right field with unexpected text
  // does not, so a partial reading of it is tried again.
  const auto settled = [&](const FocusedField& f) {
    return field_is(f, anchor, accepted_hashes) || f.probe.pid != anchor.pid ||
           (anchor.window && magic_optimizer::probe_window(f.probe) != anchor.window);
  };
  const auto field = read_focused_field_patiently(host, settled).field;
  // Tested again because the loop also returns fields that `settled` refused.
  return field && field_is(*field, anchor, accepted_hashes);
}

bool field_is(const FocusedField& field, const magic_optimizer::SourceAnchor& anchor,
              const std::vector<std::uint64_t>& accepted_hashes) {
  const auto& p = field.probe;
  if (!p.pid || *p.pid != anchor.pid || p.secure || !p.editable || field.foreground.secure_field ||
      may_be_terminal_window(field))
    return false;
  // An anchor without a window is matched by process alone.
  if (anchor.window && magic_optimizer::probe_window(p) != anchor.window) return false;
  // With no hashes given, or text that cannot be read, the identity checks above decide.
  if (accepted_hashes.empty() || !p.text) return true;
  // The process and window go into the hash, so accepted hashes must be made with the anchor's own
  // pair.
  const auto now = magic_optimizer::hash_window_text(anchor.pid, anchor.window, *p.text);
  return std::find(accepted_hashes.begin(), accepted_hashes.end(), now) != accepted_hashes.end();
}

void mark_own_input(MagicHost& host, std::chrono::milliseconds synthetic_for) {
  auto activity = host.activity().lock();
  if (activity.poisoned()) return;
  // One instant serves both marks, so the copy and the key period start together.
  const auto now = host.platform().clock().now();
  activity->mark_self_copy(now);
  activity->sensor().mark_self_synthetic_keys(synthetic_for, now);
}

}  // namespace kivo::lib
