/*
 * Opens a separate xcb connection, finds the root window and size of the default screen, and asks
 * XFixes to report changes of that screen's compositing-manager selection. Callers read events
 * from the connection themselves and pass each to selection_changed. A nonzero xfixes_event means
 * that the watch was requested; at 0 the connection still serves for other requests.
 */
#include "platform/linux/compositor_selection.hpp"

#include <gdk/gdk.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

namespace kivo::platform::linux_desktop {

bool CompositorSelectionConnection::open() {
  GdkDisplay* display = gdk_display_get_default();
  const char* name = display ? gdk_display_get_name(display) : nullptr;
  int screen_number = 0;
  connection = xcb_connect(name, &screen_number);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (xcb_connection_has_error(connection) || !it.rem) {
    close();
    return false;
  }
  root = it.data->root;
  width = it.data->width_in_pixels;
  height = it.data->height_in_pixels;
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
  if (!xfixes || !xfixes->present) return true;
  // The server takes no XFixes request from a client that has not said its version.
  std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 2, 0), nullptr));
  // The selection is named per screen: screen 0 gives _NET_WM_CM_S0.
  const std::string selection = "_NET_WM_CM_S" + std::to_string(screen_number);
  auto atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(selection.size()), selection.c_str()), nullptr);
  if (!atom) return true;
  // The last two masks cover an owner that goes without giving the selection up, its window
  // destroyed or its connection closed.
  xcb_xfixes_select_selection_input(connection, root, atom->atom,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  std::free(atom);
  xfixes_event = xfixes->first_event;
  return true;
}

void CompositorSelectionConnection::close() {
  if (connection) xcb_disconnect(connection);
  connection = nullptr;
}

bool CompositorSelectionConnection::selection_changed(const xcb_generic_event_t* event, xcb_window_t* owner) const {
  // The mask drops the bit that marks events sent by another client. Without the test for 0, an X
  // error, whose type is 0, would pass as a selection change.
  if (!xfixes_event || (event->response_type & 0x7f) != xfixes_event + XCB_XFIXES_SELECTION_NOTIFY) return false;
  *owner = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event)->owner;
  return true;
}

}  // namespace kivo::platform::linux_desktop
