#include "companion/pet_outbox.hpp"

namespace kivo::companion_activity {

void PetOutbox::post(std::string event, json::Value payload) {
  std::lock_guard<std::mutex> g(mutex_);
  ++wakes_;
  for (auto& [name, value] : pending_) {
    if (name == event) {
      value = std::move(payload);
      return;
    }
  }
  pending_.emplace_back(std::move(event), std::move(payload));
}

std::vector<std::pair<std::string, json::Value>> PetOutbox::drain() {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<std::pair<std::string, json::Value>> out;
  out.swap(pending_);
  return out;
}

bool PetOutbox::empty() const {
  std::lock_guard<std::mutex> g(mutex_);
  return pending_.empty();
}

unsigned long long PetOutbox::wake_count() const {
  std::lock_guard<std::mutex> g(mutex_);
  return wakes_;
}

}  // namespace kivo::companion_activity
