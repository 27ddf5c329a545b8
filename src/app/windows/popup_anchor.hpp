#pragma once
// Where the optimizer panel stands beside the pet, and the record that reports it.
#include <cstdint>
#include <string>

#include "support/json_value.hpp"

namespace kivo::window_manager {

struct PopupPlacement {
  bool visible = true;
  std::string pointer_side = "right";  // "left", "right" or "none"
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PopupPlacement&) const = default;
};

// The answer of closing the panel.
inline PopupPlacement closed_placement() { return {false, "right", 0, 0}; }

// {"visible":…,"pointerSide":…,"x":…,"y":…} in this order.
json::Value to_json(const PopupPlacement& p);

// Left of the pet when there is room, else right of it; bottom-aligned 12 px below the pet's
// bottom; clamped inside the work area with a 16 px margin. Signed 32-bit arithmetic with
// wrap-around, as the placement is defined on device pixels.
PopupPlacement compute_popup_anchor(std::int32_t pet_x, std::int32_t pet_y, std::int32_t pet_w, std::int32_t pet_h,
                                    std::int32_t popup_w, std::int32_t popup_h, std::int32_t mon_x, std::int32_t mon_y,
                                    std::int32_t mon_w, std::int32_t mon_h);

}  // namespace kivo::window_manager
