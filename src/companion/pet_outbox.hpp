#pragma once
// The pet mailbox: the latest value of each pet event waiting for the forwarder, which drains it on
// the main thread and emits the events. A newer value of an event replaces the older one.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/json_value.hpp"

namespace kivo::companion_activity {

class PetOutbox {
 public:
  // Replaces a pending value of the same event (keeping its place in the order).
  void post(std::string event, json::Value payload);
  // Everything pending, in first-posted order; the mailbox is empty afterwards.
  std::vector<std::pair<std::string, json::Value>> drain();
  bool empty() const;
  // Counts posts, so a forwarder can tell that something arrived.
  unsigned long long wake_count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, json::Value>> pending_;
  unsigned long long wakes_ = 0;
};

}  // namespace kivo::companion_activity
