#pragma once
// What the simulated desktop was asked to do, in order, so tests can assert on it.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform::sim {

class CallLog {
 public:
  void record(std::string entry) {
    std::lock_guard<std::mutex> g(mutex_);
    // A long headless run must not grow without bound; keep the recent half.
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin(), entries_.begin() + kMaxEntries / 2);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> g(mutex_);
    return entries_;
  }
  bool contains(std::string_view entry) const {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& e : entries_)
      if (e == entry) return true;
    return false;
  }
  std::size_t count(std::string_view entry) const {
    std::lock_guard<std::mutex> g(mutex_);
    std::size_t n = 0;
    for (const auto& e : entries_) n += e == entry;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    entries_.clear();
  }

 private:
  static constexpr std::size_t kMaxEntries = 20000;
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

}  // namespace kivo::platform::sim
