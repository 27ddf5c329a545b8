#pragma once
// The CLIPBOARD selection through GTK, with a change count that XFixes selection-owner
// notifications advance. Callable from any thread (GTK work runs on the main thread).
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pasteboard.hpp"
#include "platform/pasteboard_owners.hpp"
#include "platform/scheduler.hpp"

namespace kivo::platform::linux_desktop {

class GtkPasteboard final : public Pasteboard, public PasteboardOwners {
 public:
  explicit GtkPasteboard(Scheduler& scheduler);
  ~GtkPasteboard() override;

  std::int64_t change_count() override;
  std::int64_t own_change_count() override;
  PasteboardWrite write_text(std::string_view utf8) override;
  std::optional<std::string> read_text() override;
  std::optional<std::vector<PasteboardItem>> snapshot() override;
  bool restore(const std::vector<PasteboardItem>& items) override;
  void clear() override;
  std::optional<bool> text_taken_by(std::uint32_t window) override;
  std::optional<std::vector<Takeover>> takeovers_since(std::optional<std::uint32_t> window,
                                                       std::int64_t since) override;

  // Main thread: this program changed the clipboard.
  void owner_changed() { own_count_.store(count_.fetch_add(1) + 1); }
  // Main thread: another program took the clipboard over (`owner` its window, `taken` the time
  // it gave; owner 0 when the owner left). What this program wrote is no longer served by it, but
  // the requests already made for it stay noted.
  void foreign_change(unsigned long owner, unsigned long taken);
  // Main thread: whether the clipboard holds the text this program wrote last, and a request for
  // it from another X client (its requestor window).
  void set_own_text(bool own);
  void note_text_request(unsigned long requestor);
  // False for a notice that repeats the last one (main thread only).
  bool first_notice_of_change(int subtype, unsigned long owner, unsigned long timestamp) {
    const Notice n{subtype, owner, timestamp};
    if (last_notice_ == n) return false;
    last_notice_ = n;
    return true;
  }
  int xfixes_event_base() const { return xfixes_event_base_; }

 private:
  // The bits of a resource id that name its X client; none when owners cannot be told apart.
  std::optional<std::uint32_t> client_mask();

  Scheduler& scheduler_;
  std::atomic<std::int64_t> count_{0};
  std::atomic<std::int64_t> own_count_{0};
  std::string display_name_;
  std::mutex takers_mutex_;
  bool own_text_ = false;
  std::vector<unsigned long> takers_;  // requestor windows, bounded
  struct Change {
    std::int64_t count = 0;
    unsigned long owner = 0;  // its window; 0 when the owner left
    unsigned long taken = 0;  // the owner's selection time
  };
  std::vector<Change> owners_;  // the latest, bounded
  int xfixes_event_base_ = -1;
  struct Notice {
    int subtype = -1;
    unsigned long owner = 0;
    unsigned long timestamp = 0;
    bool operator==(const Notice&) const = default;
  };
  Notice last_notice_;  // -1: no XFixes, the count is unavailable
};

}  // namespace kivo::platform::linux_desktop
