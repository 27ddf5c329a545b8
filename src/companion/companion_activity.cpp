#include "companion/companion_activity.hpp"

namespace kivo::companion_activity {

CompanionActivity::CompanionActivity(std::shared_ptr<PetOutbox> outbox) : outbox_(std::move(outbox)) {}

std::pair<CompanionActivity, std::shared_ptr<PetOutbox>> CompanionActivity::create() {
  auto outbox = std::make_shared<PetOutbox>();
  return {CompanionActivity(outbox), outbox};
}

void CompanionActivity::set_preference(bool enabled) {
  if (enabled == companion_enabled_) return;
  companion_enabled_ = enabled;
  advance_generation();
  sensing_active_ = false;
}

void CompanionActivity::begin_native_drag() {
  if (native_drag_) return;
  native_drag_ = true;
  advance_generation();
  if (companion_enabled_) sensing_active_ = false;
}

void CompanionActivity::finish_drag(std::optional<DropPosition>) {
  advance_generation();
  native_drag_ = false;
  outbox_->post("kivo://pet-drag-ended", json::Value());
}

void CompanionActivity::pet_focused(support::Instant now) { click_guard_at_ = now; }

void CompanionActivity::pause_for_optimizer_open(support::Instant now) {
  suspended_for_optimizer_ = true;
  click_guard_at_ = now;
  advance_generation();
}

void CompanionActivity::resume_after_optimizer_hide(support::Instant) { suspended_for_optimizer_ = false; }

}  // namespace kivo::companion_activity
