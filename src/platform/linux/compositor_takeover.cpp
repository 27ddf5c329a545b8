#include "platform/linux/compositor_takeover.hpp"

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <set>

namespace kivo::platform::linux_desktop {

bool covers_screen_as_overlay(bool override_redirect, int x, int y, int width, int height, int screen_width,
                              int screen_height) {
  return override_redirect && x <= 0 && y <= 0 && x + width >= screen_width && y + height >= screen_height;
}

// xcb rather than Xlib: a window may be gone before it is asked about, and Xlib's error handler is
// one for the whole process (the toolkit's, and other threads' connections).
struct CompositorTakeover::State {
  std::function<void()> drawn;
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  int width = 0, height = 0;
  guint io = 0;
  guint timer = 0;
  std::set<xcb_window_t> mapped;  // override-redirect windows seen mapped on the root
  // Override-redirect windows created while we watch and not mapped since. The server maps the
  // overlay as it creates it for the compositor, before anything is redirected, and a compositor
  // may take it down again until its set-up is done (picom does, and under load that takes
  // seconds): lifting the shape on that first map showed the whole window black once picom took
  // the overlay down. Only a later map counts (else the grace period).
  std::set<xcb_window_t> created;

  void stop() {
    if (io) g_source_remove(io);
    if (timer) g_source_remove(timer);
    io = timer = 0;
    if (connection) xcb_disconnect(connection);
    connection = nullptr;
  }

  // Ends the watch and says so; the owner may delete the watch from `drawn`.
  void finish() {
    auto call = std::move(drawn);
    stop();
    if (call) call();
  }

  bool take_events() {
    bool any = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(connection)) {
      any = true;
      switch (ev->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
          auto* create = reinterpret_cast<xcb_create_notify_event_t*>(ev);
          if (create->override_redirect) created.insert(create->window);
          break;
        }
        case XCB_MAP_NOTIFY: {
          auto* map = reinterpret_cast<xcb_map_notify_event_t*>(ev);
          if (map->override_redirect && !created.erase(map->window)) mapped.insert(map->window);
          break;
        }
        case XCB_UNMAP_NOTIFY:
          mapped.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window);
          break;
        case XCB_DESTROY_NOTIFY: {
          const xcb_window_t gone = reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window;
          mapped.erase(gone);
          created.erase(gone);
          break;
        }
        default:
          break;
      }
      std::free(ev);
    }
    return any;
  }

  // A window that mapped may have been taken down again since (a compositor may map its overlay
  // while it sets up and unmap it until it draws): it is asked about as it is now.
  bool overlay_up() {
    for (xcb_window_t w : mapped) {
      auto attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, w), nullptr);
      auto geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, w), nullptr);
      const bool up = attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                      covers_screen_as_overlay(attributes->override_redirect, geometry->x, geometry->y,
                                               geometry->width, geometry->height, width, height);
      std::free(attributes);
      std::free(geometry);
      if (up) return true;
    }
    return false;
  }

  void readable() {
    if (xcb_connection_has_error(connection)) {
      finish();
      return;
    }
    // Replies read while asking may bring events along that the descriptor no longer announces.
    while (take_events()) {
      if (overlay_up()) {
        finish();
        return;
      }
    }
  }
};

CompositorTakeover::CompositorTakeover(std::function<void()> drawn) : state_(new State) {
  State& s = *state_;
  s.drawn = std::move(drawn);
  s.timer = g_timeout_add(static_cast<guint>(kGrace.count()), +[](gpointer data) -> gboolean {
    auto* st = static_cast<State*>(data);
    st->timer = 0;
    st->finish();
    return G_SOURCE_REMOVE;
  }, &s);
  GdkDisplay* display = gdk_display_get_default();
  const char* name = display ? gdk_display_get_name(display) : nullptr;
  int screen_number = 0;
  s.connection = xcb_connect(name, &screen_number);
  if (xcb_connection_has_error(s.connection)) {
    xcb_disconnect(s.connection);
    s.connection = nullptr;
    return;  // the grace period alone
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(s.connection));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    s.stop();
    return;
  }
  s.root = it.data->root;
  s.width = it.data->width_in_pixels;
  s.height = it.data->height_in_pixels;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(s.connection, s.root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(s.connection);
  s.io = g_unix_fd_add(xcb_get_file_descriptor(s.connection), G_IO_IN, +[](gint, GIOCondition, gpointer data) -> gboolean {
    auto* st = static_cast<State*>(data);
    if (!st->connection) return G_SOURCE_REMOVE;
    // finish() removes this source itself (and may delete the watch): nothing is touched after.
    st->readable();
    return G_SOURCE_CONTINUE;
  }, &s);
}

CompositorTakeover::~CompositorTakeover() {
  state_->stop();
  delete state_;
}

}  // namespace kivo::platform::linux_desktop
