#pragma once
// Tells when a compositing manager that has just taken the screen's selection draws the screen.
// It takes the selection first and starts drawing only when its set-up is done (hundreds of
// milliseconds on a busy machine); until then the X server keeps drawing an alpha window itself,
// with its transparent pixels black. A compositor draws through the screen's overlay window: once
// a window covering the whole screen, override-redirect, is mapped on the root, the server draws
// our windows no more. A compositor that never maps one is trusted after a grace period.
#include <chrono>
#include <functional>

typedef struct _XDisplay Display;

namespace kivo::platform::linux_desktop {

// Whether a window on the root is a screen-covering overlay (the test of one MapNotify).
bool covers_screen_as_overlay(bool override_redirect, int x, int y, int width, int height, int screen_width,
                              int screen_height);

class CompositorTakeover {
 public:
  static constexpr std::chrono::milliseconds kGrace{3000};

  // Watches on a connection of its own (the toolkit's root event mask stays untouched) and calls
  // `drawn` once, on the main loop, when the overlay is up or the grace period ran out.
  explicit CompositorTakeover(std::function<void()> drawn);
  ~CompositorTakeover();
  CompositorTakeover(const CompositorTakeover&) = delete;
  CompositorTakeover& operator=(const CompositorTakeover&) = delete;

  struct State;

 private:
  State* state_;
};

}  // namespace kivo::platform::linux_desktop
