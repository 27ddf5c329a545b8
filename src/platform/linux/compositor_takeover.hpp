#pragma once
// Tells when a compositing manager that has just taken the screen's selection has drawn the
// screen. It takes the selection first and draws only once its set-up is done (seconds on a busy
// machine); until then the X server keeps drawing an alpha window itself, with its partly
// transparent pixels dark. A compositor draws through the screen's overlay window (covering the
// whole screen, override-redirect, on the root): once the compositor has mapped it and drawn into
// it, the server draws our windows no more. Nothing else counts, however long it takes: a
// compositor that never draws leaves the window as it was without one.
#include <functional>

namespace kivo::platform::linux_desktop {

// Whether a window on the root is a screen-covering overlay.
bool covers_screen_as_overlay(bool override_redirect, int x, int y, int width, int height, int screen_width,
                              int screen_height);

class CompositorTakeover {
 public:
  // Starts following the screen (compositor selection, overlays and their paints) on a connection
  // of its own, so that a watch that starts late knows what came before. Once, before any
  // compositor may come; without it a watch never ends.
  static void follow_screen();

  // Calls `drawn` once, on the main loop, when the compositor that owns the selection now has
  // drawn into its overlay (at once, from the main loop, when it already has). `repaint` is called
  // when a paint may have gone unseen (the overlay was mapped before we could watch its paints):
  // the owner repaints something of its own, which a compositor that draws passes on.
  CompositorTakeover(std::function<void()> drawn, std::function<void()> repaint);
  ~CompositorTakeover();
  CompositorTakeover(const CompositorTakeover&) = delete;
  CompositorTakeover& operator=(const CompositorTakeover&) = delete;

  struct State;

 private:
  State* state_;
};

}  // namespace kivo::platform::linux_desktop
