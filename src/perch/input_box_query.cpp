/*
 * Collects candidate input surfaces from one application's accessibility tree and returns the
 * best-scored one. The focused element comes first, then a hit test at the click or, without a
 * click, at the pointer; subtree and window searches run only while no candidate exists. Every
 * candidate passes through add(), which grows it to its card and fills in the shared signals
 * before the final selection. A secure field with the focus or at the probed point ends the query
 * with definite_no, whatever was collected. A winner is stored in the caller's PerchAxState and
 * its pid in the query's set.
 */
#include "perch/input_box_query.hpp"

#include <cmath>
#include <vector>

#include "perch/candidate_scoring.hpp"
#include "perch/composer_card.hpp"
#include "perch/composer_search.hpp"
#include "perch/composer_tests.hpp"
#include "perch/observation_permit.hpp"
#include "perch/overlay_tests.hpp"
#include "perch/window_classifiers.hpp"

namespace kivo::window_perch {
namespace {

// Margin added on every side of a box when matching a click. A box from x 100 to 400 accepts
// clicks from 64 to 436, both ends included.
constexpr double kClickReach = 36;

// Both attributes are tested because a password field may report an ordinary text role and show
// its nature only in the subrole.
bool is_secure(const AxReader& r, const AxElement& element) {
  return r.role(element) == "AXSecureTextField" || r.read_string(element, "AXSubrole") == "AXSecureTextField";
}

// A button, a pop-up button or a picker combo box: the focus sits on a control, not on text.
bool is_control(const AxReader& r, const AxElement& element, const std::string& role) {
  return role == "AXButton" || role == "AXPopUpButton" || (role == "AXComboBox" && !is_editable_combobox_node(r, element));
}

// Good for one run() only: it keeps references to the reader and the query, and run() moves the
// candidates out at the end.
class QueryRun {
 public:
  QueryRun(const AxReader& r, const InputBoxQuery& q) : r_(r), q_(q) {}

  InputBoxQueryResult run(PerchAxState& state);

 private:
  // The process whose window lies under a point, and whether an overlay was passed over on the way
  // to it. The flag later rules out the system-wide hit test.
  struct Owner {
    int pid;
    bool overlay_seen;
  };

  bool add(const AxElement& element, const Rect& rect, bool ime, InputCandidateSignals signals);
  bool click_rule(const InputBox& box) const;
  void point_probe(platform::LogicalPoint p, CandidateOrigin origin);
  Owner point_owner(platform::LogicalPoint p) const;
  AxElement element_at_point(platform::LogicalPoint p, const Owner& owner) const;
  std::optional<std::pair<FoundComposer, bool>> composer_at(const AxElement& hit) const;
  void window_search();

  const AxReader& r_;
  const InputBoxQuery& q_;
  AxElement app_;
  std::vector<InputCandidate> candidates_;
  bool focus_on_control_ = false;
  bool definite_no_ = false;
};

bool QueryRun::click_rule(const InputBox& box) const {
  if (!q_.click) return false;
  const auto& c = *q_.click;
  return box.left - kClickReach <= c.x && c.x <= box.right + kClickReach && box.top - kClickReach <= c.y &&
         c.y <= box.bottom + kClickReach;
}

// Returns false and stores nothing when no card can be made around the element, so callers can
// move on to another source.
bool QueryRun::add(const AxElement& element, const Rect& rect, bool ime, InputCandidateSignals signals) {
  auto surface = snap_to_outer_composer_card(r_, element, rect, q_.window);
  if (!surface) return false;
  const Rect& b = surface->box;
  signals.box = InputBox{b.x, b.x + b.width, b.y, b.y + b.height};
  signals.window_width = q_.window.width;
  signals.window_height = q_.window.height;
  signals.click_present = q_.click.has_value();
  // A click candidate keeps the value set by point_probe, since the hit test already tied it to
  // the click. Other origins are judged by distance from the grown card, not from the raw element.
  if (signals.origin != CandidateOrigin::Click) signals.click_inside = click_rule(*signals.box);
  candidates_.push_back(InputCandidate{element, *surface, ime, signals});
  return true;
}

// The first window in list order that contains the point and is neither ours nor an overlay
// decides. If none qualifies, the queried pid stands.
QueryRun::Owner QueryRun::point_owner(platform::LogicalPoint p) const {
  Owner owner{q_.pid, false};
  auto windows = r_.window_list();
  if (!windows) return owner;
  const auto display = display_size_at(r_.services().workspace, p);
  // A negative own pid becomes 0, which matches no window because owners below 1 are skipped
  // anyway.
  const int own = std::max(r_.services().own_pid, 0);
  for (const auto& w : *windows) {
    if (!point_in_rect_inclusive(w.bounds, p.x, p.y) || w.owner_pid < 1 || w.owner_pid == own) continue;
    if (is_ignored_system_owner(w.owner_name)) {
      owner.overlay_seen = true;
      continue;
    }
    WindowOverlayInfo info;
    info.target_pid = q_.pid;
    info.owner_name = w.owner_name;
    info.width = w.bounds.width;
    info.height = w.bounds.height;
    info.display_width = display.width;
    info.display_height = display.height;
    info.owner_pid = w.owner_pid;
    info.own_pid = own;
    info.layer = w.layer;
    info.alpha = read_window_alpha_u8(w.alpha);
    if (is_virtual_cursor_or_overlay_window(info)) {
      owner.overlay_seen = true;
      continue;
    }
    owner.pid = w.owner_pid;
    return owner;
  }
  return owner;
}

// Asks the queried application first, then the owner of the window under the point, and the whole
// system last.
AxElement QueryRun::element_at_point(platform::LogicalPoint p, const Owner& owner) const {
  AxElement hit = r_.element_at(app_, p);
  if (!hit && owner.pid >= 1 && owner.pid != q_.pid) {
    set_electron_ax_manual_flags(r_, owner.pid);
    hit = r_.element_at(r_.application(owner.pid, ax_timeout::kPointProbe), p);
  }
  // With an overlay over the point, a system-wide hit test could return the overlay's own element,
  // so a miss is final here.
  if (hit || owner.overlay_seen) return hit;
  AxElement system = r_.system_wide(ax_timeout::kPointProbe);
  AxElement e = r_.element_at(system, p);
  if (!e) return nullptr;
  // An unreadable pid becomes 0 and is rejected below with the other non-positive ones.
  const int found = r_.ax().pid_of(e).value_or(0);
  if (found == q_.pid) return e;
  // Never this program's own window, and never a cursor or key visualiser drawn over the point.
  if (found <= 0 || found == r_.services().own_pid) return nullptr;
  if (is_known_virtual_cursor_or_hud_owner(r_.read_string(e, "AXTitle").value_or(""))) return nullptr;
  set_electron_ax_manual_flags(r_, found);
  // An element of a third process counts only if its rectangle is readable and overlaps the
  // queried window.
  auto rect = r_.read_rect(e);
  if (!rect || !rects_overlap(*rect, q_.window)) return nullptr;
  return e;
}

// The composer the element under a point belongs to, with its IME flag.
std::optional<std::pair<FoundComposer, bool>> QueryRun::composer_at(const AxElement& hit) const {
  const Rect& w = q_.window;
  auto rect = r_.read_rect(hit);
  // The hit itself is tried first, then its ancestors, and its descendants last.
  if (rect && rects_overlap(*rect, w) && is_editable_composer_node(r_, hit, *rect, w.y, w.height))
    return std::make_pair(FoundComposer{hit, *rect}, read_ax_marked_ime_composing(r_, hit));
  if (auto host = climb_to_visible_composer_host(r_, hit, w)) {
    // Either element may carry the composition mark, so the inner hit and the host are both asked.
    const bool ime = read_ax_marked_ime_composing(r_, hit) || read_ax_marked_ime_composing(r_, host->element);
    return std::make_pair(std::move(*host), ime);
  }
  // Searching downwards is kept to small elements: a hit 300 high, one without a rectangle or a
  // chat history gives no composer.
  if (!rect || rect->height > 220 || is_chat_history_scroll_node(r_, hit, false, rect->y, rect->height, w.y, w.height))
    return std::nullopt;
  std::vector<std::pair<AxElement, int>> stack{{hit, 0}};
  // Depth-first and bounded, as every node costs calls into another application: at most 32 nodes,
  // 12 children of each and four levels below the hit. Children are popped from the back, so of A,
  // B, C the subtree of C is visited first.
  for (int taken = 0; taken < 32 && !stack.empty(); ++taken) {
    auto [node, depth] = std::move(stack.back());
    stack.pop_back();
    // Depth 0 is the hit, which was already tested above.
    if (depth >= 1 && !is_transient_overlay_node(r_, node)) {
      auto node_rect = r_.read_rect(node);
      if (node_rect && rects_overlap(*node_rect, w) && is_editable_composer_node(r_, node, *node_rect, w.y, w.height))
        return std::make_pair(FoundComposer{node, *node_rect}, read_ax_marked_ime_composing(r_, node));
    }
    if (depth < 4) {
      auto children = r_.read_elements(node, "AXChildren");
      for (std::size_t i = 0; i < children.size() && i < 12; ++i) stack.emplace_back(children[i], depth + 1);
    }
  }
  return std::nullopt;
}

void QueryRun::point_probe(platform::LogicalPoint p, CandidateOrigin origin) {
  // Rejects non-finite coordinates and points outside the queried window before any request is
  // made.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !point_in_rect_inclusive(q_.window, p.x, p.y)) return;
  AxElement hit = element_at_point(p, point_owner(p));
  if (!hit) return;
  r_.set_timeout(hit, ax_timeout::kPointProbe);
  // A password field under the user's hand is a certain no, whatever else was found.
  if (is_secure(r_, hit)) {
    definite_no_ = true;
    return;
  }
  if (has_terminal_dom_or_ancestor(r_, hit) || is_control(r_, hit, r_.role(hit)) || is_inside_transient_overlay(r_, hit))
    return;
  auto found = composer_at(hit);
  if (!found) return;
  auto& [composer, ime] = *found;
  // The composer can be an ancestor or descendant of the hit, so the secure test on the hit does
  // not cover it.
  if (is_secure(r_, composer.element)) {
    definite_no_ = true;
    return;
  }
  InputCandidateSignals s;
  s.focused = r_.read_bool(composer.element, "AXFocused") == true;
  s.origin = origin;
  s.caret = probe_ax_caret_signal(r_, composer.element, s.focused);
  s.click_inside = origin == CandidateOrigin::Click;
  add(composer.element, composer.rect, ime, s);
}

// Takes the focused window, else the main one, else up to two of the first six listed. The search
// ends at the first composer that add() accepts.
void QueryRun::window_search() {
  std::vector<AxElement> windows;
  if (AxElement focused = r_.read_element(app_, "AXFocusedWindow")) {
    windows.push_back(std::move(focused));
  } else if (AxElement main = r_.read_element(app_, "AXMainWindow")) {
    windows.push_back(std::move(main));
  } else {
    auto all = r_.read_elements(app_, "AXWindows");
    for (std::size_t i = 0; i < all.size() && i < 6 && windows.size() < 2; ++i) {
      auto rect = r_.read_rect(all[i]);
      // A window whose rectangle cannot be read is kept; only a known mismatch excludes it.
      if (!rect || rects_overlap(*rect, q_.window)) windows.push_back(all[i]);
    }
  }
  for (const auto& window : windows) {
    auto found = search_composer_in_subtree(r_, window, q_.window);
    if (!found) continue;
    InputCandidateSignals s;
    s.focused = r_.read_bool(found->element, "AXFocused") == true;
    s.origin = CandidateOrigin::Subtree;
    s.caret = probe_ax_caret_signal(r_, found->element, s.focused);
    if (add(found->element, found->rect, read_ax_marked_ime_composing(r_, found->element), s)) return;
  }
}

InputBoxQueryResult QueryRun::run(PerchAxState& state) {
  InputBoxQueryResult empty;
  if (!r_.trusted()) return empty;
  // Without a set no pid counts as known, so the application is asked for its tree on every query.
  const bool known = q_.found_composer_pids && q_.found_composer_pids->count(q_.pid);
  if (!known || q_.rescan) set_electron_ax_manual_flags(r_, q_.pid);
  app_ = r_.application(q_.pid, ax_timeout::kFocus);
  if (!app_) return empty;
  const Rect& w = q_.window;

  AxElement focused = resolve_focused_ui_element(r_, app_, q_.pid, w);
  bool skip_to_window_search = false;
  if (focused) {
    const std::string role = r_.role(focused);
    if (role == "AXSecureTextField" || r_.read_string(focused, "AXSubrole") == "AXSecureTextField") {
      InputBoxQueryResult no;
      no.definite_no = true;
      return no;
    }
    // Focus on a control skips the point probe and the search below the focus, but the window
    // search still runs.
    if (is_control(r_, focused, role) || is_inside_transient_overlay(r_, focused)) {
      focus_on_control_ = true;
      skip_to_window_search = true;
    } else {
      const bool focused_ime = read_ax_marked_ime_composing(r_, focused);
      auto rect = r_.read_rect(focused);
      if (rect && rects_overlap(*rect, w) && is_editable_composer_node(r_, focused, *rect, w.y, w.height)) {
        InputCandidateSignals s;
        s.focused = true;
        s.caret = probe_ax_caret_signal(r_, focused, true);
        add(focused, *rect, focused_ime, s);
      } else if (auto host = climb_to_visible_composer_host(r_, focused, w)) {
        InputCandidateSignals s;
        s.focused = true;
        s.climbed_host = 1;
        s.caret = probe_ax_caret_signal(r_, focused, true);
        // The focused element's own caret signal takes precedence; the host is asked only when
        // that is 0.
        if (s.caret == 0) s.caret = probe_ax_caret_signal(r_, host->element, true);
        add(host->element, host->rect, focused_ime || read_ax_marked_ime_composing(r_, host->element), s);
      }
      // A click is probed even when the focus already gave a candidate, so the two compete on
      // score. The pointer is only a substitute when nothing was found, and is not read once the
      // permit has lapsed.
      if (q_.click) {
        point_probe({q_.click->x, q_.click->y}, CandidateOrigin::Click);
      } else if (candidates_.empty() && may_probe()) {
        point_probe(r_.services().input.pointer(), CandidateOrigin::Pointer);
      }
    }
  } else if (q_.click) {
    point_probe({q_.click->x, q_.click->y}, CandidateOrigin::Click);
  } else if (may_probe()) {
    point_probe(r_.services().input.pointer(), CandidateOrigin::Pointer);
  }
  // Checked before selection so that a candidate already gathered from the focus cannot win over a
  // password field at the point.
  if (definite_no_) {
    InputBoxQueryResult no;
    no.definite_no = true;
    return no;
  }

  if (!skip_to_window_search && candidates_.empty() && focused) {
    if (auto found = search_composer_in_subtree(r_, focused, w)) {
      InputCandidateSignals s;
      s.focused = r_.read_bool(found->element, "AXFocused") == true;
      s.origin = CandidateOrigin::Subtree;
      s.caret = probe_ax_caret_signal(r_, found->element, s.focused);
      const bool ime = read_ax_marked_ime_composing(r_, found->element) || read_ax_marked_ime_composing(r_, focused);
      add(found->element, found->rect, ime, s);
    }
  }
  // Also reached when a composer was found earlier but add() turned it down.
  if (candidates_.empty()) window_search();

  InputBoxQueryResult result;
  result.focus_on_control = focus_on_control_;
  auto winner = select_best_input_candidate(std::move(candidates_));
  // Without a winner the result still reports focus_on_control, and the stored composer and pid
  // set stay as they were.
  if (!winner) return result;
  if (q_.found_composer_pids) q_.found_composer_pids->insert(q_.pid);
  state.composer.store(CachedComposerEntry{winner->element, q_.pid, q_.window_number});
  result.surface = winner->surface;
  result.score = winner->score;
  result.ime_composing = winner->ime_composing;
  return result;
}

}  // namespace

InputBoxQueryResult query_focused_input_box(const AxReader& r, PerchAxState& state, const InputBoxQuery& query) {
  return QueryRun(r, query).run(state);
}

}  // namespace kivo::window_perch
