/*
 * Borrows the user's clipboard to move text out of the focused field and into it with synthetic
 * key chords. Both directions save the clipboard first and stop before any key is sent if it
 * cannot be saved whole; then they begin a loan, which ends the watches of earlier ones. The
 * capture polls for its copy and hands the loan on, to be given back or watched for a late copy.
 * The paste does not wait: it returns the snapshot, loan id and change count, and leaves giving
 * the clipboard back to its caller.
 */
#include "magic/magic_pasteboard.hpp"

#include "magic/magic_clipboard_loan.hpp"
#include "platform/clipboard_and_front.hpp"
#include "platform/pasteboard_owners.hpp"

#include "support/unicode.hpp"

namespace kivo::lib {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kCopyPoll{16};
// Counted from the end of the key presses: with no yes, the application is asked at about 120, 320
// and 520 ms, later by however long the asking takes.
constexpr std::chrono::milliseconds kFirstAnswerAsk{120};
constexpr std::chrono::milliseconds kAnswerAskAgain{200};

// The copy asked for has come: a change since it was asked for that the program's keys made, where
// the pasteboard can tell.
bool copy_came(platform::Platform& platform, const ClipboardLoan& asked) {
  // The count has to be compared too: own_copy_since answers true where takeovers cannot be told,
  // which alone would end the wait at once.
  return platform.pasteboard.change_count() != asked.count && own_copy_since(platform, asked, asked.count);
}

}  // namespace

PasteboardSnapshot snapshot_pasteboard(platform::Pasteboard& pasteboard) {
  PasteboardSnapshot snap;
  auto items = pasteboard.snapshot();
  if (!items) {
    snap.complete = false;
    return snap;
  }
  std::size_t total = 0;
  for (auto& pair : *items) {
    // An empty pair is dropped without making the snapshot incomplete.
    if (pair.bytes.empty()) continue;
    // The item limit applies to the pairs as a whole, not to each item, and a pair that lands
    // exactly on the byte limit still fits. One pair left out is enough to make both borrowers
    // refuse.
    if (snap.pairs.size() >= kSnapshotMaxItems * kSnapshotMaxTypesPerItem || total + pair.bytes.size() > kSnapshotMaxBytes ||
        pair.type.find('\0') != std::string::npos) {
      snap.complete = false;
      continue;
    }
    total += pair.bytes.size();
    snap.pairs.push_back(std::move(pair));
  }
  return snap;
}

bool put_back_pasteboard(platform::Pasteboard& pasteboard, const PasteboardSnapshot& snapshot) {
  // A complete snapshot without pairs means there was nothing to save, so putting it back means
  // clearing what the borrow left.
  if (snapshot.pairs.empty()) {
    pasteboard.clear();
    return true;
  }
  return pasteboard.restore(snapshot.pairs);
}

void post_clean_cmd_shortcut(platform::Platform& platform, platform::SyntheticKey key) {
  // The platform posts down, waits 8 ms and posts up.
  (void)platform.keyboard.post_primary_chord(key);
}

std::variant<std::string, CaptureFailure> capture_input_via_clipboard_fallback(platform::Platform& platform,
                                                                              const CopySource& source) {
  auto& pb = platform.pasteboard;
  auto& clock = platform.clock();
  const PasteboardSnapshot snap = snapshot_pasteboard(pb);
  if (!snap.complete) return CaptureFailure::PasteboardNotBorrowable;
  // The change count is read before the keys go out; read later, it could already include the
  // copy, which would then never show as a change.
  ClipboardLoan asked{begin_clipboard_loan(), snap, pb.change_count(), {}, source.window, std::nullopt};
  const auto from = platform.keyboard.input_time();
  post_clean_cmd_shortcut(platform, platform::SyntheticKey::A);
  // Copy takes what is selected, so the field gets a moment to act on select-all first.
  clock.sleep_for(32ms);
  post_clean_cmd_shortcut(platform, platform::SyntheticKey::C);
  const auto to = platform.keyboard.input_time();
  if (from && to) asked.keys = KeySpan{*from, *to};
  // Waited for as a paste is: a busy or stopped application copies late, and a copy that comes
  // after the program stopped looking would be the last anyone sees of the user's clipboard. One
  // that answers again and still copies nothing had nothing to copy.
  const auto end = clock.now() + kCopyAnswerBound;
  auto next_ask = clock.now() + kFirstAnswerAsk;
  std::optional<support::Instant> answered;
  while (!copy_came(platform, asked)) {
    const auto now = clock.now();
    // Quiet means the application answered, then had kCopyAfterAnswer to copy and did not; without
    // an answer only the overall bound ends the wait.
    const bool quiet = answered && now >= *answered + kCopyAfterAnswer;
    if (quiet || now >= end) {
      // The loan goes on with nothing in borrowed, which is how the watch knows that the copy is
      // still to come.
      watch_for_late_copy(platform, std::move(asked));
      return quiet ? CaptureFailure::NoText : CaptureFailure::NoAnswer;
    }
    if (!answered && source.answers && now >= next_ask) {
      if (source.answers())
        answered = clock.now();
      else
        next_ask = clock.now() + kAnswerAskAgain;
      // Asking may have taken a while, so the copy is looked for again without sleeping; after a
      // no, next_ask lies ahead and the loop does not spin.
      continue;
    }
    clock.sleep_for(kCopyPoll);
  }
  // From here the copy is the borrow's own last change, the count that giving back compares with.
  asked.count = pb.change_count();
  // Read before the loan is given back, since that replaces the clipboard's contents.
  std::optional<std::string> text = pb.read_text();
  if (text) asked.borrowed.push_back(*text);
  (void)give_back_clipboard(platform, std::move(asked));
  // White space alone counts as no text, but the user's clipboard has been handed back by then.
  if (!text || support::trim_white_space(*text).empty()) return CaptureFailure::NoText;
  return std::move(*text);
}

std::optional<PostedPaste> post_paste(platform::Platform& platform, std::string_view text, std::string* error) {
  PostedPaste posted{0, snapshot_pasteboard(platform.pasteboard), 0};
  if (!posted.snapshot.complete) {
    if (error) *error = "the clipboard's contents cannot all be saved to put back";
    return std::nullopt;
  }
  posted.loan = begin_clipboard_loan();
  auto written = clipboard_and_front::write_clipboard_utf8_and_count(platform, text);
  if (!written.ok()) {
    if (error) *error = written.error();
    return std::nullopt;
  }
  // The count of this write lets the caller tell later whether another program has taken the
  // clipboard over.
  posted.count = written.value();
  post_clean_cmd_shortcut(platform, platform::SyntheticKey::A);
  platform.clock().sleep_for(28ms);
  post_clean_cmd_shortcut(platform, platform::SyntheticKey::V);
  return posted;
}

}  // namespace kivo::lib
