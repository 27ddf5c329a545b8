#pragma once
// A connection of our own to the toolkit's display that hears when the screen's compositing-manager
// selection changes hands. xcb rather than Xlib: a window may be gone before it is asked about,
// and Xlib's error handler is one for the whole process (the toolkit's, and other threads').
#include <xcb/xcb.h>

namespace kivo::platform::linux_desktop {

struct CompositorSelectionConnection {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  int width = 0, height = 0;
  uint8_t xfixes_event = 0;  // the first XFixes event number; 0 when the server has none

  // False (and closed) when the display cannot be reached.
  bool open();
  void close();

  // Whether the event says the selection changed hands; owner: the new one (XCB_NONE: it went).
  bool selection_changed(const xcb_generic_event_t* event, xcb_window_t* owner) const;
};

}  // namespace kivo::platform::linux_desktop
