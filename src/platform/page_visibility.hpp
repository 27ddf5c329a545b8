#pragma once
// Whether a window's page may draw. The page's own visibility knows only that its view is
// mapped; the desktop also knows when the window is minimised, fully covered by other windows, or
// the session is locked. Each fact comes from its own event source; a page is told only when the
// combined answer changes.
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kivo::platform {

class PageVisibility {
 public:
  // Called with a window's label and whether its page is now hidden, only on a change.
  using Sink = std::function<void(const std::string& label, bool hidden)>;

  explicit PageVisibility(Sink sink) : sink_(std::move(sink)) {}

  // A window not yet reported counts as unmapped.
  void set_mapped(std::string_view label, bool mapped);
  void set_iconified(std::string_view label, bool iconified);
  // Only an X server without a compositor reports this; elsewhere it stays false.
  void set_fully_obscured(std::string_view label, bool obscured);
  // Hides every window's page.
  void set_screen_locked(bool locked);

  bool hidden(std::string_view label) const;

 private:
  struct Sight {
    bool mapped = false;
    bool iconified = false;
    bool obscured = false;
  };
  static bool hidden_with(const Sight& s, bool locked) { return !s.mapped || s.iconified || s.obscured || locked; }
  template <class Change>
  void update(std::string_view label, Change change);

  Sink sink_;
  std::map<std::string, Sight, std::less<>> sights_;
  bool locked_ = false;
};

// The page-side script that lets the host hide a page (web/src/host-scripts/page-visibility.js): it makes the document's own `hidden` and
// `visibilityState` answer "hidden" while the host says so, and fires "visibilitychange" when
// the answer changes. `function_name` is the non-enumerable window function the host calls.
std::string host_visibility_script(std::string_view function_name);

// The call that tells a page it is hidden (or shown).
std::string host_visibility_call(std::string_view function_name, bool hidden);

}  // namespace kivo::platform
