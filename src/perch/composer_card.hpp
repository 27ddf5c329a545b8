#pragma once
// The visible card around a thin input element: walk up from the input, widen to the rounded card
// that holds it, stop at layout shells, chat histories, windows and web areas, and take in the
// trays (attachment rows, tool pills) stacked directly above it.
#include <utility>
#include <vector>

#include "perch/ax_reader.hpp"
#include "perch/surface_target.hpp"

namespace kivo::window_perch {

// Absent when the element is in no usable composer: inside a pop-over, a toolbar field, or a field
// that is the whole editor pane.
std::optional<ComposerSurface> snap_to_outer_composer_card(const AxReader& r, const AxElement& element, const Rect& input,
                                                           const Rect& window);

Rect absorb_stacked_upper_sibling_trays(const AxReader& r, const AxElement& parent, Rect box, bool stop_flag,
                                        double window_top, double window_height);

// The pure merge of absorb: trays as (rectangle, holds a thumbnail); only y and height change.
Rect merge_upper_trays(Rect box, std::vector<std::pair<Rect, bool>> trays);

}  // namespace kivo::window_perch
