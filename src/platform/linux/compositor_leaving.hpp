#pragma once
// As a compositor goes, the X server shows an alpha window by itself at once, its partly
// transparent pixels dark, and the main loop of a busy program may take a second to notice. A
// thread of its own hears the compositor's selection change hands and cuts each window painted for
// the compositor at a quarter opaque straight away; the main loop repaints it after.
#include <functional>
#include <vector>

#include "platform/linux/opaque_mask.hpp"

namespace kivo::platform::linux_desktop {

class CompositorLeaving {
 public:
  // Starts the thread, once.
  static void follow();

  // Sets a window's shape on the caller's connection through `apply`, with the thread held: the
  // window's cut for now (`shown`, every pixel not wholly transparent when `for_compositor`)
  // unless the compositor has gone since, when `solid` (the pixels from a quarter opaque on) is
  // applied instead. `apply` must have sent its request when it returns. The thread keeps `solid`
  // for the moment the compositor goes.
  static void shape(unsigned long xid, bool for_compositor, const std::vector<ShapeRect>& shown,
                    const std::vector<ShapeRect>& solid, const std::function<void(const std::vector<ShapeRect>&)>& apply);

  // The pixels from a quarter opaque on changed, the window's shape did not.
  static void keep_solid(unsigned long xid, const std::vector<ShapeRect>& solid);

  // The window is destroyed.
  static void forget(unsigned long xid);

  // A compositor draws again: windows painted for it show as painted.
  static void compositor_draws();
};

}  // namespace kivo::platform::linux_desktop
