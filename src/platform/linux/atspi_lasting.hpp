#pragma once
// Replies that seldom change, kept across probe chains for a short while: an element's role, the
// name of its role and its parent. A chain runs every slow tick and asks these of the same few
// elements each time; the rest of what it reads (states, text, extents) is asked afresh.
#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/accessibility.hpp"

namespace kivo::platform::linux_desktop {

class LastingReplies {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Long enough to span several chains, short enough that an element given another role or moved
  // elsewhere is seen soon.
  static constexpr std::chrono::milliseconds kHold{2000};
  static constexpr std::size_t kMaxReplies = 1024;

  struct Reply {
    AxError error = AxError::Ok;
    GVariant* value = nullptr;  // a new reference for the caller
  };

  // Whether a read's reply may be kept.
  static bool lasting(const char* interface_name, const char* method, GVariant* parameters);

  LastingReplies() = default;
  ~LastingReplies();
  LastingReplies(const LastingReplies&) = delete;
  LastingReplies& operator=(const LastingReplies&) = delete;

  std::optional<Reply> find(const std::string& key, TimePoint now);
  void keep(const std::string& key, const std::string& destination, AxError error, GVariant* value, TimePoint now);
  // Everything kept of an application (it hung or left the bus).
  void forget(const std::string& destination);

 private:
  struct Entry {
    std::string destination;
    AxError error = AxError::Ok;
    GVariant* value = nullptr;
    TimePoint until;
  };
  void drop_all();

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kivo::platform::linux_desktop
