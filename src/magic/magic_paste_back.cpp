#include "magic/magic_paste_back.hpp"

#include <algorithm>

#include "magic/magic_clipboard_loan.hpp"
#include "magic/magic_pasteboard.hpp"
#include "magic/magic_state.hpp"
#include "support/unicode.hpp"

namespace kivo::lib {

using namespace std::chrono_literals;
namespace mo = magic_optimizer;

namespace {

constexpr std::chrono::milliseconds kTakenPoll{40};

enum class FieldShows { Text, Part, Before, Other, Nothing };

// What the anchored field shows: the text, the start of it, what it held before, something else,
// or nothing to judge by (no readable text, no answer, or the focus has moved on).
FieldShows field_shows(MagicHost& host, const mo::SourceAnchor& anchor, std::string_view text,
                       const std::vector<std::uint64_t>& before, std::chrono::milliseconds budget) {
  const auto field = read_focused_field_waiting(host, kPatientWaits[0], budget);
  if (!field || !field_is(*field, anchor, {})) return FieldShows::Nothing;
  const auto& shown = field->probe.text;
  if (!shown || !holds_text(*shown)) return FieldShows::Nothing;
  const FieldKeeps keeps = field_keeps(*shown, text);
  if (keeps == FieldKeeps::Whole) return FieldShows::Text;
  const std::uint64_t hash = mo::hash_window_text(anchor.pid, anchor.window, *shown);
  if (std::find(before.begin(), before.end(), hash) != before.end()) return FieldShows::Before;
  return keeps == FieldKeeps::Part ? FieldShows::Part : FieldShows::Other;
}

// The characters of a text that are not white space, in order.
std::u32string without_white_space(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = support::next_code_point_lossy(text, i);
    if (!support::is_white_space(c)) out.push_back(c);
  }
  return out;
}

}  // namespace

FieldKeeps field_keeps(std::string_view shown, std::string_view text) {
  const std::u32string kept = without_white_space(shown);
  const std::u32string whole = without_white_space(text);
  if (kept == whole) return FieldKeeps::Whole;
  return !kept.empty() && whole.starts_with(kept) ? FieldKeeps::Part : FieldKeeps::Other;
}

PasteLanding paste_into_anchored_field(MagicHost& host, const mo::SourceAnchor& anchor, std::string_view text,
                                       const std::vector<std::uint64_t>& before, std::string* error,
                                       const std::optional<std::string>& copied) {
  auto& platform = host.platform();
  const auto posted = post_paste(platform, text, error);
  if (!posted) return PasteLanding::NotPosted;
  auto& clock = platform.clock();
  const auto end = clock.now() + kPasteTakenBound;
  for (;;) {
    // Asked before the reading: a field read after its application asked shows what it took.
    const bool asked = anchor.window && platform.pasteboard.text_taken_by(*anchor.window).value_or(false);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.now());
    const FieldShows shows =
        field_shows(host, anchor, text, before, std::clamp(left, 1ms, window_perch::kMagicProbeBudget));
    // A field that kept only part of the text is no success: the whole text stays on the clipboard.
    if (shows == FieldShows::Part) return PasteLanding::KeptPart;
    if (shows == FieldShows::Text || (asked && shows != FieldShows::Before)) {
      // The field's application copies nothing for these keys: any copy of it from now on is the
      // user's, the rewrite included.
      ClipboardLoan lent{posted->loan, posted->snapshot, posted->count, {std::string(text)}, anchor.window, std::nullopt};
      if (copied) lent.borrowed.push_back(*copied);
      (void)give_back_clipboard(platform, std::move(lent));
      return PasteLanding::InPlace;
    }
    if (clock.now() >= end)
      return shows == FieldShows::Nothing && taken_over_with(platform.pasteboard, posted->count, std::string(text))
                 ? PasteLanding::Unconfirmed
                 : PasteLanding::LeftOnClipboard;
    clock.sleep_for(kTakenPoll);
  }
}

}  // namespace kivo::lib
