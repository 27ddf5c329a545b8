#pragma once
// The magic optimizer's shared operations on the running program: telling the pages the bubble's
// state, showing a failure for a few seconds, counting statistics, reading the focused field of
// the frontmost application, and marking the program's own synthetic keys and copies.
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "magic/magic_host.hpp"
#include "perch/foreground_probes.hpp"
#include "magic/controller.hpp"

namespace kivo::lib {

inline constexpr std::string_view kMagicStateEvent = "kivo://magic-state";

enum class MagicCounter { Exposures, Triggered, Succeeded, FallbackCopied, Undone, AutoMuted };

magic_optimizer::MagicStatePayload current_magic_payload(MagicHost& host);
// Builds the payload, tells the perch controller whether a cast holds the pet, and emits it.
void emit_magic_state(MagicHost& host);
// "failed_recover" with the message for kFailureShown.
inline constexpr std::chrono::seconds kFailureShown{5};
void show_transient_failure(MagicHost& host, std::string message);
void update_stats_and_persist(MagicHost& host, MagicCounter counter);

struct FocusedField {
  window_perch::ForegroundTarget foreground;
  window_perch::FocusedEditableProbe probe;
};
// Under the magic optimizer's own time budget; none when the frontmost application did not answer.
std::optional<FocusedField> read_focused_field(MagicHost& host);

// How long a cast waits in all for a busy application to answer about its field, and how long
// each request then waits for its answer, in turn (three and nine times a probe's own).
inline constexpr std::chrono::milliseconds kPatientFieldBound{12000};
inline constexpr std::chrono::milliseconds kPatientWaits[] = {std::chrono::milliseconds{255},
                                                              std::chrono::milliseconds{765}};

struct PatientReading {
  std::optional<FocusedField> field;
  // The last reading left requests to the application's own elements unanswered, or ran out of
  // time while they were answering: it is there (the accessibility bus lists it) but too slow or
  // hung, not without a field.
  bool slow = false;
};

// The focused field for a step of a cast. A reading that `good` accepts, or one the application
// answered in full, is taken as it is. Otherwise (a request left unanswered, or the probe's 1.5 s
// budget spent: a read makes some forty requests) the field is read again, each request waiting
// kPatientWaits in turn, and then, while the application still leaves requests unanswered (it is
// stopped or hung), the longest wait again, within kPatientFieldBound in all. On a busy machine a
// field answers late, not never: giving up after the first short wait would send the result to the
// clipboard instead of the field.
PatientReading read_focused_field_patiently(MagicHost& host, const std::function<bool(const FocusedField&)>& good);

// One reading within `budget`, every request waiting `wait` for its answer.
std::optional<FocusedField> read_focused_field_waiting(MagicHost& host, std::chrono::milliseconds wait,
                                                      std::chrono::milliseconds budget);

// The application of the anchored field answers a reading in full now, its field still in front:
// it runs, so it has handled the keys sent before.
bool field_application_answers(MagicHost& host, const magic_optimizer::SourceAnchor& anchor);

// The focused element of the field's application lies in a web page, or its ancestors could not
// all be read to tell. A browser answers for the page's elements from a process of its own while
// the page's keys are handled elsewhere: its answer says nothing of whether the page has handled
// the keys sent to it.
bool field_may_be_in_web_page(MagicHost& host, const FocusedField& field);

// A field's text worth casting, or that shows what a paste left: more than one character once the
// white space around it is trimmed.
bool holds_text(std::string_view text);

// The focused field's window may belong to a terminal, or nothing is known of its application: no
// key the program cannot read back goes there (Ctrl+C stops a shell's program, a pasted line runs).
bool may_be_terminal_window(const FocusedField& field);

// The field under the keyboard is still the anchored one: same process and window, editable, not
// secure, not (possibly) a terminal, and (when its text can be read and hashes are given) holding one of the
// texts whose hash_window_text is accepted. Read as the steps of a cast read (read_focused_field_patiently):
// a reading of that field, or of another application or window in front, settles it; a field that
// has not answered yet is waited for, so a busy application is written in place rather than its
// text sent to the clipboard.
bool anchored_field_is(MagicHost& host, const magic_optimizer::SourceAnchor& anchor,
                       const std::vector<std::uint64_t>& accepted_hashes);
// The same test on a field already read.
bool field_is(const FocusedField& field, const magic_optimizer::SourceAnchor& anchor,
              const std::vector<std::uint64_t>& accepted_hashes);

// The keys and the copy that follow are the program's own, not the user's.
void mark_own_input(MagicHost& host, std::chrono::milliseconds synthetic_for);

}  // namespace kivo::lib
