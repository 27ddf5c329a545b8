/*
 * Finds the rectangle of the card around a text input by climbing its ancestors, starting from the
 * input's own rectangle. At each level tests for a stopping point come first; otherwise bar_snap,
 * card_snap and the tray search adjust the running box in that order. A second range, the field
 * band, follows the text field alone, so that growth of the box does not loosen the limits
 * measured from it. A container with the marker class can short-cut the climb and supply the
 * surface directly. Afterwards the box is clipped at the window top and pane-like fields are
 * rejected.
 */
#include "perch/composer_card.hpp"

#include <algorithm>
#include <cmath>

#include "perch/overlay_tests.hpp"

namespace kivo::window_perch {
namespace {

constexpr std::string_view kThreadComposerMarker = "after:h-(--thread-composer-bottom-inset)";
constexpr std::string_view kBodyGroupPrefix = "ComposerLayoutBody-";
constexpr std::string_view kRequestCard = "@container/request-card";

double bottom_of(const Rect& r) { return r.y + r.height; }
double right_of(const Rect& r) { return r.x + r.width; }

// The vertical extent of the text field itself inside the growing card.
struct FieldBand {
  double top;
  double height;
  double bottom() const { return top + height; }
};

struct MarkerFinds {
  std::vector<Rect> bodies;
  std::vector<Rect> pills;
};

bool is_body_group(const std::optional<AxValue>& classes) {
  return class_list_any(classes, [](std::string_view token) {
    return token == kRequestCard || (token.size() >= kBodyGroupPrefix.size() && token.substr(0, kBodyGroupPrefix.size()) == kBodyGroupPrefix);
  });
}

// Depth-first search with its own stack, bounded to 72 nodes taken, 20 children each and depth 8;
// skipped nodes use up the budget too. A matching node is not searched further, even when its
// rectangle cannot be read.
MarkerFinds marker_search(const AxReader& r, const AxElement& container) {
  MarkerFinds finds;
  std::vector<std::pair<AxElement, int>> stack{{container, 0}};
  for (int taken = 0; taken < 72 && !stack.empty(); ++taken) {
    // The pair is moved out before pop_back destroys its slot, and before new children may
    // reallocate the stack.
    auto [node, depth] = std::move(stack.back());
    stack.pop_back();
    const std::string role = r.role(node);
    if (role != "AXGroup" || is_transient_overlay_node(r, node, role)) continue;
    auto classes = r.copy_attr(node, "AXDOMClassList");
    if (is_body_group(classes)) {
      if (auto rect = r.read_rect(node)) finds.bodies.push_back(*rect);
    } else if (class_list_contains(classes, "w-fit") && class_list_contains(classes, "rounded-3xl")) {
      if (auto rect = r.read_rect(node)) finds.pills.push_back(*rect);
    } else if (depth < 8) {
      auto children = r.read_elements(node, "AXChildren");
      for (std::size_t i = 0; i < children.size() && i < 20; ++i) stack.emplace_back(children[i], depth + 1);
    }
  }
  return finds;
}

// Needs at least one body; the caller checks. The surface is the union of the bodies: y 100 to 140
// and y 130 to 180 give y 100, height 80.
ComposerSurface thread_composer_surface(const MarkerFinds& finds) {
  Rect u = finds.bodies.front();
  for (const auto& b : finds.bodies) {
    const double l = std::min(u.x, b.x), t = std::min(u.y, b.y);
    const double rr = std::max(right_of(u), right_of(b)), bb = std::max(bottom_of(u), bottom_of(b));
    u = Rect{l, t, rr - l, bb - t};
  }
  std::optional<Rect> tray;
  for (const auto& p : finds.pills) {
    // The tray is the topmost low pill that starts above the union and reaches at most 10 into it.
    // It is returned apart from the box, not merged.
    if (p.height <= 48 && p.y < u.y && bottom_of(p) <= u.y + 10 && (!tray || p.y < tray->y)) tray = p;
  }
  return ComposerSurface{tray, u};
}

// Fixed for the whole climb: input is the original rectangle, while the box compared with it
// changes.
struct WalkLimits {
  Rect input;
  Rect window;
  double bar_height_limit;
  double card_height_limit;
};

// Tells a container of the whole conversation or page from a card, by distance above the box, by
// classes, or by size. In a window 800 high the last test needs a height of 464 and a top within
// 116 of the window's. Without a rectangle nothing is a shell.
bool is_shell(const std::string& role, const std::vector<std::string>& classes,
              const std::optional<std::string>& identifier, const std::optional<Rect>& rect, const Rect& box,
              const Rect& w) {
  if (!rect) return false;
  const Rect& a = *rect;
  if (box.y - a.y > 185 && a.height >= box.height + 200) return true;
  if (is_layout_panel_or_viewport_shell(classes, identifier, a.height, w.height)) return true;
  return a.y <= w.y + 116 && w.height > 380 && a.height >= 0.58 * w.height &&
         (role == "AXScrollArea" || a.width >= w.width - 32 || a.width > box.width + 300 || a.height >= box.height + 240);
}

bool has_history_child(const AxReader& r, const AxElement& ancestor, bool shell, const Rect& box, const Rect& w) {
  auto children = r.read_elements(ancestor, "AXChildren");
  for (std::size_t i = 0; i < children.size() && i < 24; ++i) {
    auto rect = r.read_rect(children[i]);
    // Only children ending at or above the box top, with 20 to spare, can be history; the others
    // are dismissed before the costlier node test.
    if (!rect || bottom_of(*rect) > box.y + 20) continue;
    if (is_chat_history_scroll_node(r, children[i], shell, rect->y, rect->height, w.y, w.height)) return true;
  }
  return false;
}

// A bar (a strip across the input) cuts the field band to itself and frames the box.
void bar_snap(const std::string& role, const Rect& a, const WalkLimits& lim, Rect& box, FieldBand& band) {
  const Rect& b = lim.input;
  const Rect& w = lim.window;
  const double a_bottom = bottom_of(a);
  if (!(a.y >= w.y - 2 && a_bottom <= w.y + w.height + 6 && a.x >= w.x - 2 && right_of(a) <= w.x + w.width + 2)) return;
  // The bar must span the original input, give or take 28 on each side, so a strip beside the
  // field does not qualify.
  if (!(a.x <= b.x + 28 && right_of(a) >= right_of(b) - 28)) return;
  if (!(a.height >= 24 && a.height <= lim.bar_height_limit)) return;
  if (!(role == "AXScrollArea" || a.width <= w.width - 20)) return;
  // Only a box more than 6 taller than the bar is cut. Example: box and band 500 to 620 with a bar
  // 580 to 620 both become 580 to 620.
  if (!(box.height > a.height + 6)) return;
  if (box.y >= a.y - 2 && bottom_of(box) <= a_bottom + 4) return;
  if (std::min(bottom_of(box), a_bottom) - std::max(box.y, a.y) < 20) return;
  const double band_top = std::max(band.top, a.y);
  // The band is intersected with the bar but keeps a height of at least 18.
  band = FieldBand{band_top, std::max(std::min(band.bottom(), a_bottom), band_top + 18) - band_top};
  const double left = std::min(box.x, a.x);
  const double right = std::max(right_of(box), right_of(a));
  // An edge where the box overshoots the bar by more than the slack is pulled in to the bar; an
  // edge within it takes the outer of the two.
  const double top = box.y >= a.y - 2 ? std::min(box.y, a.y) : a.y;
  const double bottom = bottom_of(box) <= a_bottom + 4 ? std::max(bottom_of(box), a_bottom) : a_bottom;
  box = Rect{left, top, right - left, std::max(bottom - top, 20.0)};
}

// The rounded card that visibly holds the input.
void card_snap(const Rect& a, const WalkLimits& lim, Rect& box, const FieldBand& band) {
  const Rect& b = lim.input;
  const Rect& w = lim.window;
  const double a_bottom = bottom_of(a);
  const double growth = a.width - box.width;
  // The card must lie in the window and start no lower than 2 below the field's top. Its bottom
  // may then be at most 4 above or 144 below that of the box.
  if (a.y < w.y - 2 || a_bottom > w.y + w.height + 4 || a.y > band.top + 2) return;
  const double below = a_bottom - bottom_of(box);
  if (below < -4 || below > 144) return;
  if (a.x > b.x + 24 || right_of(a) < right_of(b) - 24 || a.x < w.x - 2 || growth < -8 || right_of(a) > w.x + w.width + 2)
    return;
  const bool big1 = a_bottom > band.bottom() + 116 || a.y < band.top - 92 || a.height > lim.card_height_limit ||
                    a.width > w.width - 8;
  const bool big2 = box.width > b.width + 16 || a_bottom > band.bottom() + 96 || a.y < band.top - 68;
  // Growth in width up to 300 is accepted outright. Up to 640 it is refused only when both size
  // tests find the card too large; beyond that big2 alone is enough.
  if (growth > 300 && big2 && (growth > 640 || big1)) return;
  const double top = std::min(box.y, a.y);
  // Left edge and width come from the card, but the vertical range only grows, so trays already
  // absorbed above are kept.
  box = Rect{a.x, top, a.width, std::max(bottom_of(box), a_bottom) - top};
}

}  // namespace

Rect merge_upper_trays(Rect box, std::vector<std::pair<Rect, bool>> trays) {
  // Lowest tray first, because each merge moves box.y and the next gap is measured from there.
  // With the box at 500, trays 450 to 490 and 400 to 445 have gaps 10 and then 5; in the reverse
  // order the upper one would start with a gap of 55 and be lost.
  std::stable_sort(trays.begin(), trays.end(),
                   [](const auto& a, const auto& b) { return bottom_of(a.first) > bottom_of(b.first); });
  const double bottom = bottom_of(box);
  for (const auto& [t, thumbnail] : trays) {
    const bool near = std::fabs(t.x - box.x) <= 68 && std::fabs(t.width - box.width) <= 170;
    const bool inside = t.x >= box.x - 16 && right_of(t) <= right_of(box) + 16;
    // A tray within the box's sides may be narrower if it is wide enough (252 for a box 600 wide)
    // or holds a thumbnail; one sticking out must match the box in position and width.
    const bool qualifies = inside ? (t.width >= std::max(0.42 * box.width, 180.0) || near || thumbnail) : near;
    if (!qualifies) continue;
    const double gap = box.y - bottom_of(t);
    if (gap >= -8 && gap <= 28 && t.y < box.y) {
      box.y = t.y;
      box.height = bottom - t.y;
    }
  }
  return box;
}

Rect absorb_stacked_upper_sibling_trays(const AxReader& r, const AxElement& parent, Rect box, bool stop_flag,
                                        double window_top, double window_height) {
  std::vector<std::pair<Rect, bool>> trays;
  auto children = r.read_elements(parent, "AXChildren");
  for (std::size_t i = 0; i < children.size() && i < 32; ++i) {
    const AxElement& child = children[i];
    auto rect = r.read_rect(child);
    if (!rect) continue;
    const Rect& t = *rect;
    // Tests on the rectangle come first, since the checks after them cost further requests for
    // each child.
    if (t.height < 22 || t.y < window_top || t.y >= box.y || bottom_of(t) > box.y + 8) continue;
    if (!(right_of(t) > box.x && t.x < right_of(box))) continue;
    const std::string role = r.role(child);
    if (is_transient_overlay_node(r, child, role)) continue;
    // A tall sibling is accepted only with the request-card class; the class list is not read for
    // lower ones.
    if (t.height > 220 && !class_list_contains(r.copy_attr(child, "AXDOMClassList"), kRequestCard)) continue;
    if (is_chat_history_scroll_node(r, child, stop_flag, t.y, t.height, window_top, window_height)) continue;
    // Wider trays never count as holding a thumbnail.
    const bool thumbnail = t.width < box.width - 170 && contains_thumbnail(r, child, 2);
    // Buttons and links count only as holders of a thumbnail; the other roles are enough by
    // themselves.
    const bool tray_role = role == "AXList" || role == "AXGroup" || role == "AXImage" || role == "AXToolbar" ||
                           role == "AXScrollArea" || ((role == "AXButton" || role == "AXLink") && thumbnail);
    if (tray_role) trays.emplace_back(t, thumbnail);
  }
  if (trays.empty()) return box;
  return merge_upper_trays(box, std::move(trays));
}

std::optional<ComposerSurface> snap_to_outer_composer_card(const AxReader& r, const AxElement& element, const Rect& input,
                                                           const Rect& window) {
  // A window 800 high gives limits of 432 for bars and 384 for cards; one 1000 high is held to 480
  // and 440.
  const WalkLimits lim{input, window, std::clamp(0.54 * window.height, 200.0, 480.0),
                       std::clamp(0.48 * window.height, 180.0, 440.0)};
  Rect box = input;
  FieldBand band{input.y, input.height};
  AxElement ancestor = r.read_element(element, "AXParent");
  for (int i = 0; ancestor && i < 24; ++i) {
    const std::string role = r.role(ancestor);
    if (role == "AXToolbar") {
      // A low input directly in a toolbar, or one level deeper, is no composer unless the toolbar
      // is readable and taller than 56. Other toolbars just end the climb with the box reached so
      // far.
      if (i < 2 && input.height <= 42) {
        auto rect = r.read_rect(ancestor);
        if (!rect || rect->height <= 56) return std::nullopt;
      }
      break;
    }
    // The class list and identifier serve the overlay, marker and shell tests alike: read once.
    const auto raw_classes = r.copy_attr(ancestor, "AXDOMClassList");
    const auto classes = collect_dom_classes(raw_classes);
    const auto identifier = r.dom_identifier(ancestor);
    if (is_transient_overlay_node(r, ancestor, role, classes, identifier)) {
      // An overlay as the direct parent means that the input belongs to it; one further up only
      // ends the climb.
      if (i == 0) return std::nullopt;
      break;
    }
    if (role == "AXWindow" || role == "AXWebArea") {
      box = absorb_stacked_upper_sibling_trays(r, ancestor, box, true, window.y, window.height);
      break;
    }
    if (role == "AXApplication") break;
    // Asks the raw value, because the collected list stops at 24 entries and could miss the
    // marker. If the search finds no readable body, the climb goes on as usual.
    if (class_list_contains(raw_classes, kThreadComposerMarker)) {
      auto finds = marker_search(r, ancestor);
      if (!finds.bodies.empty()) return thread_composer_surface(finds);
    }
    const auto rect = r.read_rect(ancestor);
    // Measured against the current box, which may have grown. When it is true, the children are
    // not searched for history; either way the ancestor only contributes trays and never frames
    // the box.
    const bool shell = is_shell(role, classes, identifier, rect, box, window);
    if (shell || has_history_child(r, ancestor, shell, box, window)) {
      box = absorb_stacked_upper_sibling_trays(r, ancestor, box, true, window.y, window.height);
      break;
    }
    if (rect) {
      // The bar goes first, as card_snap measures against the box and band it may have cut.
      bar_snap(role, *rect, lim, box, band);
      card_snap(*rect, lim, box, band);
    }
    box = absorb_stacked_upper_sibling_trays(r, ancestor, box, false, window.y, window.height);
    ancestor = r.read_element(ancestor, "AXParent");
  }

  // A box reaching above the window is clipped to it.
  if (box.y < window.y && bottom_of(box) > window.y + 32) {
    // A box from 80 to 200 in a window starting at 100 becomes 100 to 200. The band is clipped
    // alike, because the pane test below compares the two tops.
    const double b = std::min(bottom_of(box), window.y + window.height);
    box = Rect{box.x, window.y, box.width, std::max(b - window.y, 20.0)};
    const double band_top = std::max(band.top, window.y);
    band = FieldBand{band_top, std::max(b - band_top, 18.0)};
  }
  // A field that is the whole editor pane is no composer.
  if (band.top <= window.y + 100 && band.height > 460 && band.height >= 0.8 * window.height &&
      band.bottom() >= window.y + window.height - 48 && std::fabs(box.y - band.top) <= 4)
    return std::nullopt;
  return ComposerSurface{std::nullopt, box};
}

}  // namespace kivo::window_perch
