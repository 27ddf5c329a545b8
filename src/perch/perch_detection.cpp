/*
 * Answers where the pet could sit in the frontmost window, in two ways that both give a
 * ProbeOutcome. The full detection rules out windows by permit, owner and trust, then runs the
 * focused input-box query; the fast path measures again the one element held in state.composer and
 * drops it once it no longer fits. Both end in build_surface_target, fed through the same
 * target_request. The detector class at the end lends them its reader and the shared PerchAxState.
 */
#include "perch/perch_detection.hpp"

#include <array>
#include <cmath>

#include "perch/composer_card.hpp"
#include "perch/composer_tests.hpp"
#include "perch/click_position.hpp"
#include "perch/input_box_query.hpp"
#include "perch/observation_permit.hpp"
#include "perch/overlay_tests.hpp"
#include "perch/surface_target.hpp"
#include "perch/window_classifiers.hpp"
#include "perch/word_lists.hpp"
#include "support/unicode.hpp"

namespace kivo::window_perch {
namespace {

// Entries are written in lower case because is_known_perch_app lowers the owner name but not this
// list. The size is spelled out, so it must change with the list: a 71st word does not compile
// until 70 is raised, and a size left too large pads the array with empty words.
constexpr std::array<std::string_view, 70> kKnownAppWords = {
    "workbuddy", "codex",     "claude",   "chatgpt",  "openai",   "cursor",   "windsurf", "trae",     "zed",
    "code",      "visual studio", "intellij", "pycharm", "webstorm", "goland", "clion",    "rider",    "rustrover",
    "android studio", "antigravity", "kiro", "cline",  "roo",      "continue", "gemini",   "deepseek", "qwen",
    "通义",      "doubao",    "豆包",     "yuanbao",  "元宝",     "kimi",     "poe",      "perplexity", "grok",
    "cherry",    "chatbox",   "lobechat", "nextchat", "anythingllm", "msty",  "lm studio", "jan",    "raycast",
    "linear",    "craft",     "typora",   "chrome",   "safari",   "arc",      "edge",     "firefox",  "brave",
    "wechat",    "微信",      "feishu",   "飞书",     "lark",     "dingtalk", "钉钉",     "slack",    "discord",
    "telegram",  "notion",    "obsidian", "notes",    "备忘录",   "textedit", "文本编辑"};

Rect window_rect(const ForegroundWindow& w) { return Rect{w.x, w.y, w.width, w.height}; }

SurfaceTargetRequest target_request(const ForegroundWindow& w, bool top_fallback, bool ime,
                                    const std::optional<BoxInWindow>& previous_box) {
  SurfaceTargetRequest req;
  req.window_number = static_cast<std::uint32_t>(w.window_number);
  req.app_name = w.owner_name;
  req.window_bounds = window_rect(w);
  req.top_fallback = top_fallback;
  req.ime_composing = ime;
  req.previous_box = previous_box;
  return req;
}

}  // namespace

bool is_known_perch_app(std::string_view owner_name) {
  return contains_any(support::lower_case(owner_name), kKnownAppWords);
}

// The outcome keeps "no" apart from "no answer". probed is true without a target when the window
// is a terminal's or the query is sure there is no field; it stays false without a permit, a
// foreground window, a required known application, or a surface.
ProbeOutcome detect_best_perch_target(const AxReader& r, PerchAxState& state, const ForegroundTarget& foreground,
                                      const DetectionRequest& request) {
  ProbeOutcome outcome;
  if (!may_probe()) return outcome;
  // Runs once per PerchAxState, and only after the permit check, so a call refused a permit does
  // not use up the flag.
  std::call_once(state.system_timeout_once, [&r] { (void)r.system_wide(ax_timeout::kSystemWide); });
  if (!foreground.frontmost_pid || !foreground.window) return outcome;
  const ForegroundWindow& w = *foreground.window;
  // Set before the remaining exits, so that an outcome without a target still says which window it
  // is about.
  outcome.window = static_cast<std::uint32_t>(w.window_number);
  if (is_terminal_application(w.owner_name, w.owner_ids)) {
    outcome.probed = true;
    return outcome;
  }
  // Trust is tested here only when a known application is required; otherwise the query runs
  // whatever trusted() says.
  if (request.require_known_app && (!is_known_perch_app(w.owner_name) || !r.trusted())) return outcome;

  InputBoxQuery query;
  query.pid = *foreground.frontmost_pid;
  query.window_number = static_cast<std::uint32_t>(w.window_number);
  query.window = window_rect(w);
  query.click = request.click;
  query.rescan = request.rescan;
  // Points to the caller's own set, so processes added during the query are remembered there
  // between requests.
  query.found_composer_pids = request.found_composer_pids;
  const auto result = query_focused_input_box(r, state, query);
  if (result.definite_no) {
    outcome.probed = true;
    return outcome;
  }
  // Copied before the surface test, so focus on a control is reported even when no surface was
  // found and probed stays false.
  outcome.focus_on_control = result.focus_on_control;
  if (!result.surface) return outcome;
  outcome.probed = true;
  outcome.score = result.score;
  outcome.target = build_surface_target(
      r.services().workspace, *result.surface,
      target_request(w, request.top_fallback, result.ime_composing, request.previous_box));
  return outcome;
}

// An absent result means the cache cannot answer; a result without a target means it did, with
// focus in an overlay. Unlike the full detection, this path leaves probed and score at their
// defaults.
std::optional<ProbeOutcome> probe_cached_composer_fast_path(const AxReader& r, PerchAxState& state,
                                                            const ForegroundTarget& foreground, bool top_fallback,
                                                            const std::optional<BoxInWindow>& previous_box) {
  if (!may_probe() || !r.trusted() || !foreground.frontmost_pid || !foreground.window) return std::nullopt;
  const ForegroundWindow& w = *foreground.window;
  if (is_terminal_application(w.owner_name, w.owner_ids)) return std::nullopt;
  auto cached = state.composer.get();
  // The cached element counts only for the same process and the same window. A mismatch leaves the
  // cache as it is, so it can serve again when that window returns to the front.
  if (!cached || cached->pid != *foreground.frontmost_pid ||
      cached->window_number != static_cast<std::uint32_t>(w.window_number))
    return std::nullopt;
  const AxElement& element = cached->element;
  r.set_timeout(element, ax_timeout::kCachedComposer);

  ProbeOutcome outcome;
  outcome.window = static_cast<std::uint32_t>(w.window_number);
  // A transient overlay says nothing against the field itself, so the cached element is kept and
  // only the focus is reported.
  if (is_inside_transient_overlay(r, element)) {
    outcome.focus_on_control = true;
    return outcome;
  }
  const Rect window = window_rect(w);
  auto rect = r.read_rect(element);
  // An element with no readable rectangle, or one wholly outside the window, is no longer usable.
  // Clearing it makes later calls stop at the lookup above until a composer is cached again.
  if (!rect || !rects_overlap(*rect, window)) {
    state.composer.clear();
    return std::nullopt;
  }
  const bool ime = read_ax_marked_ime_composing(r, element);
  auto surface = snap_to_outer_composer_card(r, element, *rect, window);
  if (!surface) {
    state.composer.clear();
    return std::nullopt;
  }
  outcome.target = build_surface_target(r.services().workspace, *surface, target_request(w, top_fallback, ime, previous_box));
  return outcome;
}

ProbeOutcome AxPerchDetector::detect_best_perch_target(const ForegroundTarget& foreground,
                                                       const DetectionRequest& request) {
  // The namespace is needed: inside the class the plain name finds this member, which hides the
  // free function of the same name.
  return window_perch::detect_best_perch_target(reader_, state_, foreground, request);
}

std::optional<ProbeOutcome> AxPerchDetector::probe_cached_composer_fast_path(
    const ForegroundTarget& foreground, bool top_fallback, const std::optional<BoxInWindow>& previous_box) {
  return window_perch::probe_cached_composer_fast_path(reader_, state_, foreground, top_fallback, previous_box);
}

std::optional<ScreenPoint> AxPerchDetector::new_click_position(ClickTracker& tracker) {
  return window_perch::new_click_position(reader_.services().input, tracker);
}

}  // namespace kivo::window_perch
