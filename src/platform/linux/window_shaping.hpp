#pragma once
// A transparent window on a screen without a compositor: the X server shows an alpha visual's
// transparent pixels as black, so the window is cut to the pixels it paints (its X bounding shape
// follows them, read back after each paint). A compositor coming lifts the shape once it draws the
// screen (until then the X server still shows the window's transparent pixels black); one going
// puts it back, from a full repaint. A veiled window is cut to nothing.
#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace kivo::platform::linux_desktop {

class WindowShaping {
 public:
  // window: a toplevel with an alpha visual, not yet mapped.
  explicit WindowShaping(GtkWidget* window);
  ~WindowShaping();
  WindowShaping(const WindowShaping&) = delete;
  WindowShaping& operator=(const WindowShaping&) = delete;

  // While veiled the window is cut to nothing; its paints are still read, so that it shows them
  // all at once when the veil goes.
  void set_veiled(bool veiled);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kivo::platform::linux_desktop
