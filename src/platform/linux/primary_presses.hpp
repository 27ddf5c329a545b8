#pragma once
// Which move a page's request to drag its window starts. The page asks once it has handled the
// primary button's press, and a press held behind typed keys (typed_key_order.hpp) reaches it
// long after the user made it, often after the release too: a window manager's move begun then
// never sees a release and follows the pointer until the next click, and GTK's stand-in for one
// (no window manager) loses the drag and jumps at the next motion. So the presses and releases a
// window is given are noted as they come, and a drag ends where the user's release put it.
// No GTK here: plain logic the window's drag (window_drag.hpp) feeds.
#include <optional>

namespace kivo::platform::linux_desktop {

struct RootPoint {
  double x = 0, y = 0;  // logical pixels on the screen
};

struct DragPlan {
  enum class Kind {
    Nothing,       // no press to drag from (or its drag was started already), the button up
    Follow,        // the button is still down: the window follows the pointer from `at`
    MoveBy,        // the user has released: move the window by `at` (release less press) and end
    AwaitRelease,  // up on the server, its release not given to the window yet: move once it is
  };
  Kind kind = Kind::Nothing;
  RootPoint at;
  bool from_press = false;  // Follow: `at` is the press (else no press was seen: from the pointer)
};

class PrimaryPresses {
 public:
  void pressed(RootPoint at);
  // The move a drag awaiting this release makes, if one does.
  std::optional<RootPoint> released(RootPoint at);
  // The plan for a drag asked for now; each press starts one drag at most. held: whether the X
  // server says the primary button is down now.
  DragPlan take(bool held);
  // A drag awaiting a release that never came gives up.
  void forget_awaited() { awaiting_ = false; }
  bool awaiting() const { return awaiting_; }

 private:
  std::optional<RootPoint> press_, release_;
  bool taken_ = false;
  bool awaiting_ = false;
};

}  // namespace kivo::platform::linux_desktop
