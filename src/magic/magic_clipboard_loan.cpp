#include "magic/magic_clipboard_loan.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/pasteboard_owners.hpp"

namespace kivo::lib {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kWatchPoll{40};
// A manager that answers every put-back with the borrowed text again is not fought for ever.
constexpr int kMostPutBacks = 4;

struct Loans {
  std::mutex mutex;
  std::uint64_t current = 0;
};

Loans& loans() {
  static Loans l;
  return l;
}

bool is_current(std::uint64_t id) {
  auto& l = loans();
  std::lock_guard<std::mutex> g(l.mutex);
  return l.current == id;
}

// A change by the field's application that the program's own keys made: stamped within their span,
// or after it (a toolkit that copies outside the key's own handling stamps the time it copies at)
// and before any press that followed them; one that follows the user's own input is theirs.
bool made_by_own_keys(platform::Platform& platform, const platform::Takeover& takeover,
                      const std::optional<KeySpan>& keys) {
  if (!takeover.taken || !keys) return false;
  const platform::InputTime taken = *takeover.taken;
  if (platform::input_time_within(taken, keys->from, keys->to)) return true;
  if (!platform::input_time_before(keys->to, taken)) return false;
  const auto press = platform.input.first_press_after(keys->to);
  return press && (!*press || platform::input_time_before(taken, **press));
}

bool lent_text(const ClipboardLoan& loan, const std::optional<std::string>& text) {
  return text && std::find(loan.borrowed.begin(), loan.borrowed.end(), *text) != loan.borrowed.end();
}

// Whether the clipboard, changed since `since` and now holding `text`, holds what it was lent for:
// the copy the program's keys asked for, or a lent text in a clipboard manager's hands. A change by
// the field's application that the program's keys did not make is the user's, whatever it holds.
bool holds_lent(platform::Platform& platform, const ClipboardLoan& loan, std::int64_t since,
                const std::optional<std::string>& text) {
  auto* owners = platform::owners_of(platform.pasteboard);
  const auto takeovers = owners ? owners->takeovers_since(loan.field, since) : std::nullopt;
  if (takeovers && !takeovers->empty()) {
    bool own_copy = false;
    for (const auto& takeover : *takeovers) {
      if (!takeover.by_window) continue;
      if (!made_by_own_keys(platform, takeover, loan.keys)) return false;
      own_copy = true;
    }
    // The late copy itself, or a manager that took it over before it was read.
    if (own_copy && (takeovers->back().by_window || loan.borrowed.empty())) return true;
  }
  return lent_text(loan, text);
}

// Puts the user's clipboard back unless a newer borrow began or the clipboard changed since `seen`
// (`after` is then the count of the put-back). Under the loans' lock, so no borrow begins meanwhile.
bool put_back_if_still(platform::Pasteboard& pasteboard, const ClipboardLoan& loan, std::int64_t seen,
                       std::int64_t& after) {
  auto& l = loans();
  std::lock_guard<std::mutex> g(l.mutex);
  if (l.current != loan.id || pasteboard.change_count() != seen) return false;
  if (!put_back_pasteboard(pasteboard, loan.user)) return false;
  after = pasteboard.own_change_count();
  return true;
}

void watch(platform::Platform platform, ClipboardLoan loan, std::int64_t seen, std::optional<std::string> user_text,
           std::chrono::milliseconds span) {
  auto& pasteboard = platform.pasteboard;
  auto& clock = platform.clock();
  const auto end = clock.now() + span;
  int put_backs = 0;
  while (clock.now() < end) {
    clock.sleep_for(kWatchPoll);
    if (!is_current(loan.id)) return;
    const std::int64_t count = pasteboard.change_count();
    if (count == seen || count < 0) continue;
    const std::optional<std::string> text = pasteboard.read_text();
    if (pasteboard.change_count() != count) continue;  // changed again while it was read: look again
    if (!holds_lent(platform, loan, seen, text)) {
      if (loan.borrowed.empty() || text != user_text) return;  // somebody's copy
      seen = count;  // the user's clipboard again, in a manager's hands
      continue;
    }
    std::int64_t after = count;
    if (!put_back_if_still(pasteboard, loan, count, after)) return;
    seen = after;
    if (loan.borrowed.empty()) user_text = pasteboard.read_text();
    if (text && !lent_text(loan, text)) loan.borrowed.push_back(*text);
    if (++put_backs >= kMostPutBacks) return;
  }
}

}  // namespace

std::uint64_t begin_clipboard_loan() {
  auto& l = loans();
  std::lock_guard<std::mutex> g(l.mutex);
  return ++l.current;
}

bool own_copy_since(platform::Platform& platform, const ClipboardLoan& loan, std::int64_t since) {
  auto* owners = platform::owners_of(platform.pasteboard);
  // Who copied cannot be told: any change is taken for the copy.
  const auto takeovers = owners && loan.field ? owners->takeovers_since(loan.field, since) : std::nullopt;
  if (!takeovers) return true;
  return std::any_of(takeovers->begin(), takeovers->end(), [&](const platform::Takeover& takeover) {
    return takeover.by_window && made_by_own_keys(platform, takeover, loan.keys);
  });
}

bool taken_over_with(platform::Pasteboard& pasteboard, std::int64_t count, const std::string& text) {
  return pasteboard.change_count() != count && pasteboard.read_text() == text;
}

bool give_back_clipboard(platform::Platform& platform, ClipboardLoan loan, std::chrono::milliseconds watch_for) {
  auto& pasteboard = platform.pasteboard;
  std::int64_t after = 0;
  {
    auto& l = loans();
    std::lock_guard<std::mutex> g(l.mutex);
    if (l.current != loan.id) return false;
    const bool still_lent = pasteboard.change_count() == loan.count ||
                            holds_lent(platform, loan, loan.count, pasteboard.read_text());
    if (!still_lent || !put_back_pasteboard(pasteboard, loan.user)) return false;
    after = pasteboard.own_change_count();
  }
  auto user_text = pasteboard.read_text();
  platform.scheduler.spawn_blocking([platform, loan = std::move(loan), after, user_text = std::move(user_text),
                                     watch_for]() mutable {
    watch(platform, std::move(loan), after, std::move(user_text), watch_for);
  });
  return true;
}

void watch_for_late_copy(platform::Platform& platform, ClipboardLoan loan) {
  const std::int64_t before = loan.count;
  platform.scheduler.spawn_blocking([platform, loan = std::move(loan), before]() mutable {
    watch(platform, std::move(loan), before, std::nullopt, kWatchAfterGivingUp);
  });
}

}  // namespace kivo::lib
