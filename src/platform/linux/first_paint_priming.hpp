#pragma once
// A window that starts hidden is shown once, off the screen and without the focus, until the
// program's own drawing shows its page's card, then hidden again. The first frame a web view
// renders of a page's content takes about a second on an idle machine with software GL (many
// seconds on a busy one), far longer than the same frame later; spent here, it would otherwise be
// spent by the first real showing, which would keep the user waiting.
#include <optional>

#include "platform/linux/pixel_box.hpp"

typedef struct _GtkWidget GtkWidget;

namespace kivo::platform::linux_desktop {

class DrawnCard;

class FirstPaintPriming {
 public:
  // How a priming ended.
  enum class End { NotYet, Drawn, TimedOut, CutShort };

  FirstPaintPriming(GtkWidget* window, DrawnCard& drawn);
  ~FirstPaintPriming();
  FirstPaintPriming(const FirstPaintPriming&) = delete;
  FirstPaintPriming& operator=(const FirstPaintPriming&) = delete;

  // Maps the window with one pixel of its corner on the screen, unless it is shown or primed
  // already, or was shown before. A new document whose page did not paint its card in time (its
  // web process hung or ended) is primed again.
  void start();
  // While true, the window is mapped for the priming only: it counts as hidden to the program.
  bool active() const { return active_; }
  // The page has painted its card there (window pixels): the priming ends once the window's own
  // paint shows it whole.
  void painted(const PixelBox& card);
  // The window is resized while primed: it stays with one pixel on the screen.
  void resized(int width, int height);
  // Ends a priming under way before the card was drawn: the window is unmapped (a show then maps
  // it again, managed).
  void stop() { finish(End::CutShort); }
  // The program shows the window: a priming under way ends, and none comes after.
  void shown() {
    shown_ = true;
    stop();
  }
  End ended() const { return ended_; }
  // What the window's focus settings become when a priming under way ends.
  void set_focus_after(bool accept_focus, bool focus_on_map) {
    accepted_focus_ = accept_focus;
    focus_on_map_ = focus_on_map;
  }

 private:
  void finish(End how);
  void poll();

  GtkWidget* window_;
  DrawnCard& drawn_;
  bool shown_ = false;
  bool active_ = false;
  End ended_ = End::NotYet;
  bool accepted_focus_ = true;
  bool focus_on_map_ = true;
  std::optional<PixelBox> card_;
  unsigned timeout_ = 0;
  unsigned poll_ = 0;
};

}  // namespace kivo::platform::linux_desktop
