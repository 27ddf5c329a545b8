#include "platform/linux/compositor_takeover.hpp"

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <xcb/damage.h>

#include <cstdlib>
#include <map>
#include <set>

#include "platform/linux/compositor_selection.hpp"

namespace kivo::platform::linux_desktop {

bool covers_screen_as_overlay(bool override_redirect, int x, int y, int width, int height, int screen_width,
                              int screen_height) {
  return override_redirect && x <= 0 && y <= 0 && x + width >= screen_width && y + height >= screen_height;
}

struct CompositorTakeover::State {
  std::function<void()> drawn;
  std::function<void()> repaint;
  guint idle = 0;
};

namespace {

using Watch = CompositorTakeover::State;

// The screen as followed for the whole run, on a connection of its own (the toolkit's root event
// mask stays untouched).
struct ScreenFollower {
  CompositorSelectionConnection screen;
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  int width = 0, height = 0;
  guint io = 0;
  uint8_t damage_event = 0;  // 0 when the server has no Damage
  // Override-redirect windows covering the screen created and not mapped since.
  std::set<xcb_window_t> created;
  // The server maps the overlay as it creates it for a compositor, before anything is redirected.
  // Some compositors draw in it from then on (metacity); others take it down again until their
  // set-up is done (picom; under load that takes seconds) and may touch it meanwhile. In an overlay
  // still up from its creation only a paint after one of ours was asked for counts.
  std::set<xcb_window_t> as_created;
  std::set<xcb_window_t> repainted;
  // Overlays the compositor of now has mapped, each with a damage object for its paints.
  std::map<xcb_window_t, xcb_damage_damage_t> mapped;
  // The compositor of now has drawn into one of them while it was up.
  bool drawing = false;
  std::set<Watch*> watches;

  bool open() {
    if (!screen.open()) return false;
    connection = screen.connection;
    root = screen.root;
    width = screen.width;
    height = screen.height;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (damage && damage->present) {
      // The server takes no Damage request from a client that has not said its version.
      std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
      damage_event = damage->first_event;
    }
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    return true;
  }

  void close() {
    if (io) g_source_remove(io);
    io = 0;
    screen.close();
    connection = nullptr;
  }

  // Whether a window is mapped and covers the screen as an overlay, as it is now.
  bool covering(xcb_window_t w) {
    auto attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, w), nullptr);
    auto geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, w), nullptr);
    const bool result = attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                        covers_screen_as_overlay(attributes->override_redirect, geometry->x, geometry->y,
                                                 geometry->width, geometry->height, width, height);
    std::free(attributes);
    std::free(geometry);
    return result;
  }

  void forget(xcb_window_t w) {
    as_created.erase(w);
    repainted.erase(w);
    auto it = mapped.find(w);
    if (it == mapped.end()) return;
    if (it->second) xcb_damage_destroy(connection, it->second);
    mapped.erase(it);
  }

  // The selection changed hands: what the last compositor did says nothing of the next one (the
  // server gives each new overlay the same number).
  void new_owner() {
    while (!mapped.empty()) forget(mapped.begin()->first);
    drawing = false;
  }

  void take_events() {
    if (!connection) return;
    bool repaint_now = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(connection)) {
      const uint8_t type = ev->response_type & 0x7f;
      xcb_window_t owner = XCB_NONE;
      if (screen.selection_changed(ev, &owner)) {
        new_owner();
      } else if (damage_event && type == damage_event + XCB_DAMAGE_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
        const xcb_window_t w = notify->drawable;
        if (mapped.count(w) && covering(w) && (!as_created.count(w) || repainted.count(w))) {
          drawing = true;
        } else {
          if (as_created.count(w) && repainted.insert(w).second) repaint_now = true;
          xcb_damage_subtract(connection, notify->damage, XCB_NONE, XCB_NONE);  // wait for the next paint
        }
      } else if (type == XCB_CREATE_NOTIFY) {
        auto* create = reinterpret_cast<xcb_create_notify_event_t*>(ev);
        if (covers_screen_as_overlay(create->override_redirect, create->x, create->y, create->width, create->height,
                                     width, height))
          created.insert(create->window);
      } else if (type == XCB_MAP_NOTIFY) {
        auto* map = reinterpret_cast<xcb_map_notify_event_t*>(ev);
        const bool creation = created.erase(map->window) > 0;
        if (map->override_redirect && !mapped.count(map->window) && covering(map->window)) {
          xcb_damage_damage_t damage = 0;
          if (damage_event) {
            damage = xcb_generate_id(connection);
            xcb_damage_create(connection, damage, map->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
          } else if (!creation) {
            drawing = true;  // without the Damage extension a later map is the best there is
          }
          mapped[map->window] = damage;
          if (creation) as_created.insert(map->window);
          repaint_now = true;
        }
      } else if (type == XCB_UNMAP_NOTIFY) {
        forget(reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window);
      } else if (type == XCB_DESTROY_NOTIFY) {
        const xcb_window_t gone = reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window;
        created.erase(gone);
        as_created.erase(gone);
        repainted.erase(gone);
        mapped.erase(gone);  // its damage object went with it
      }
      std::free(ev);
    }
    xcb_flush(connection);
    if (xcb_connection_has_error(connection)) close();
    tell(repaint_now);
  }

  // Each watch hears once that the compositor draws; until then, when a paint of its own is wanted
  // (one may have gone unseen, or one is to be answered).
  void tell(bool repaint_now) {
    const std::set<Watch*> now = watches;
    for (Watch* w : now) {
      if (!watches.count(w)) continue;  // a call before may have ended it
      if (drawing) {
        watches.erase(w);
        auto call = std::move(w->drawn);
        if (call) call();  // may delete the watch
      } else if (repaint_now && w->repaint) {
        w->repaint();
      }
    }
  }
};

ScreenFollower* follower = nullptr;

}  // namespace

void CompositorTakeover::follow_screen() {
  if (follower) return;
  follower = new ScreenFollower;
  if (!follower->open()) return;
  follower->io = g_unix_fd_add(xcb_get_file_descriptor(follower->connection), G_IO_IN,
                               +[](gint, GIOCondition, gpointer) -> gboolean {
                                 follower->take_events();
                                 return follower->connection ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
                               },
                               nullptr);
}

CompositorTakeover::CompositorTakeover(std::function<void()> drawn, std::function<void()> repaint)
    : state_(new State{std::move(drawn), std::move(repaint)}) {
  if (!follower || !follower->connection) return;
  follower->watches.insert(state_);
  // The toolkit heard of the new owner on its own connection: ours has the news by now too, and
  // perhaps more since. Taken on the main loop's next turn, so the owner is not called back from
  // this constructor; a paint missed before an overlay was mapped is asked for again.
  state_->idle = g_idle_add(+[](gpointer data) -> gboolean {
    auto* st = static_cast<State*>(data);
    st->idle = 0;
    follower->take_events();
    if (follower->watches.count(st) && !follower->mapped.empty() && st->repaint) st->repaint();
    return G_SOURCE_REMOVE;
  }, state_);
}

CompositorTakeover::~CompositorTakeover() {
  if (state_->idle) g_source_remove(state_->idle);
  if (follower) follower->watches.erase(state_);
  delete state_;
}

}  // namespace kivo::platform::linux_desktop

