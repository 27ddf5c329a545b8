#pragma once
// A transparent window: without a compositor the X server shows an alpha visual's transparent
// pixels as black, so the window is cut to the pixels it paints (its X bounding shape follows them,
// read back after each paint), those from a quarter opaque on, made opaque. Under a compositor the
// cut stays, around every pixel that is not wholly transparent, with the pixels' own alpha: a
// compositor may go at any moment, and the X server then shows the window by itself (a thread
// cuts it at a quarter at once, the main loop repaints it opaque). A compositor coming gets the
// true alpha once it has drawn into its overlay. A veiled window is cut to nothing.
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
