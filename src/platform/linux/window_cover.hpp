#pragma once
// Whether the windows stacked above a top-level cover the whole of its rectangle, each counted by
// its own bounding shape. The X server's own "fully obscured" looks at a shaped window's shape
// only, and a transparent window without a compositor is shaped to what it painted last: a pet
// whose painted pixels are covered may still be about to draw where nothing covers it.
typedef struct _XDisplay Display;

namespace kivo::platform::linux_desktop {

bool window_fully_covered(Display* display, unsigned long window);

}  // namespace kivo::platform::linux_desktop
