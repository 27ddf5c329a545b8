/*
 * Computes the panel's top-left corner beside the pet in device pixels, choosing the side first
 * and then clamping each axis on its own. It keeps no state, so equal inputs give equal
 * placements.
 */
#include "app/windows/popup_anchor.hpp"

#include <algorithm>

namespace kivo::window_manager {
namespace {

constexpr std::int32_t kMargin = 16;
constexpr std::int32_t kGap = 12;

// Wrapping arithmetic without signed-overflow undefined behaviour.
std::int32_t add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t clamp_axis(std::int32_t v, std::int32_t origin, std::int32_t extent, std::int32_t size) {
  std::int32_t lo = add(origin, kMargin);
  // A popup too large for the area gets an upper limit equal to the lower one, which pins it to
  // the top or left margin.
  std::int32_t hi = std::max(sub(sub(add(origin, extent), size), kMargin), lo);
  return v < lo ? lo : std::min(v, hi);
}

}  // namespace

json::Value to_json(const PopupPlacement& p) {
  return json::Value::object({{"visible", p.visible}, {"pointerSide", p.pointer_side}, {"x", p.x}, {"y", p.y}});
}

PopupPlacement compute_popup_anchor(std::int32_t pet_x, std::int32_t pet_y, std::int32_t pet_w, std::int32_t pet_h,
                                    std::int32_t popup_w, std::int32_t popup_h, std::int32_t mon_x, std::int32_t mon_y,
                                    std::int32_t mon_w, std::int32_t mon_h) {
  PopupPlacement p;
  // A pet at 1224 with a 412 wide popup gives 1224 - 412 - 12 = 800. The pointer side is the
  // popup's edge that faces the pet.
  std::int32_t x = sub(sub(pet_x, popup_w), kGap);
  p.pointer_side = "right";
  if (x < add(mon_x, kMargin)) {
    x = add(add(pet_x, pet_w), kGap);
    p.pointer_side = "left";
  }
  p.x = clamp_axis(x, mon_x, mon_w, popup_w);
  std::int32_t y = add(sub(add(pet_y, pet_h), popup_h), kGap);
  p.y = clamp_axis(y, mon_y, mon_h, popup_h);
  return p;
}

}  // namespace kivo::window_manager
