#include "magic/magic_clipboard_loan.hpp"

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
    // The copy that was asked for, late: a change by anyone else is their own copy.
    if (!loan.borrowed) {
      auto* owners = platform::owners_of(pasteboard);
      if (!loan.copier || !owners || owners->copied_by(*loan.copier, loan.count) != true) return;
    }
    const std::optional<std::string> text = pasteboard.read_text();
    if (pasteboard.change_count() != count) continue;  // changed again while it was read: look again
    if (loan.borrowed && text != loan.borrowed) {
      if (text != user_text) return;  // somebody's copy
      seen = count;                   // the user's clipboard again, in a manager's hands
      continue;
    }
    std::int64_t after = count;
    if (!put_back_if_still(pasteboard, loan, count, after)) return;
    seen = after;
    if (!loan.borrowed) {
      loan.borrowed = text.value_or(std::string());
      user_text = pasteboard.read_text();
    }
    if (++put_backs >= kMostPutBacks) return;
  }
}

}  // namespace

std::uint64_t begin_clipboard_loan() {
  auto& l = loans();
  std::lock_guard<std::mutex> g(l.mutex);
  return ++l.current;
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
    const bool still_lent =
        pasteboard.change_count() == loan.count || (loan.borrowed && taken_over_with(pasteboard, loan.count, *loan.borrowed));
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
