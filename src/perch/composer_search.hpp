#pragma once
// Finding composer elements in a tree: the focused element behind containers, the composer host
// above an element, and a bounded search below a root.
#include <optional>
#include <utility>

#include "perch/ax_reader.hpp"

namespace kivo::window_perch {

struct FoundComposer {
  AxElement element;
  Rect rect;
};

// The application's focused element, descending through focused containers (at most 6 steps).
// A focused element of another process (a renderer child) is taken only with a readable rectangle
// that overlaps the window; one of this program is never taken.
AxElement resolve_focused_ui_element(const AxReader& r, const AxElement& application, int pid,
                                     const std::optional<Rect>& window_bounds);

// The nearest ancestor (at most 8) that is an editable composer overlapping the window.
std::optional<FoundComposer> climb_to_visible_composer_host(const AxReader& r, const AxElement& element,
                                                            const Rect& window);

// A composer below the root: a focused one at once, else the lowest on screen (at most 720 nodes,
// the last 48 children per node, depth 63).
std::optional<FoundComposer> search_composer_in_subtree(const AxReader& r, const AxElement& root, const Rect& window);

}  // namespace kivo::window_perch
