/*
 * Pairs the latest press with its first release and picks the move for a drag request. When take()
 * answers AwaitRelease, released() later returns the move itself.
 */
#include "platform/linux/primary_presses.hpp"

namespace kivo::platform::linux_desktop {
namespace {
RootPoint less(RootPoint a, RootPoint b) { return {a.x - b.x, a.y - b.y}; }
}  // namespace

void PrimaryPresses::pressed(RootPoint at) {
  press_ = at;
  release_.reset();
  taken_ = false;
  awaiting_ = false;
}

std::optional<RootPoint> PrimaryPresses::released(RootPoint at) {
  if (!press_ || release_) return std::nullopt;
  release_ = at;
  if (!awaiting_) return std::nullopt;
  awaiting_ = false;
  return less(*release_, *press_);
}

DragPlan PrimaryPresses::take(bool held) {
  if (!press_) return held ? DragPlan{DragPlan::Kind::Follow, {}, false} : DragPlan{};
  if (taken_) return {};
  taken_ = true;
  // Pressed at (100, 50) and released at (130, 40), the window moves by (30, -10), whatever `held`
  // says.
  if (release_) return {DragPlan::Kind::MoveBy, less(*release_, *press_), false};
  if (held) return {DragPlan::Kind::Follow, *press_, true};
  awaiting_ = true;
  return {DragPlan::Kind::AwaitRelease, {}, false};
}

}  // namespace kivo::platform::linux_desktop
