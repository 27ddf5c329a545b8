/*
 * Remembers for each window the rectangles to cut it to, and applies them from a detached thread
 * when the compositing-manager selection is left without an owner. Callers record shapes through
 * the static methods while the thread blocks on its own X connection. One mutex guards the window
 * map and the gone flag, so a cut cannot fall between a caller's look at the flag and its record.
 * Until follow has run, shape only applies what it is given and the other methods do nothing.
 */
#include "platform/linux/compositor_leaving.hpp"

#include <pthread.h>
#include <xcb/shape.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux/compositor_selection.hpp"

namespace kivo::platform::linux_desktop {
namespace {

struct Cut {
  bool for_compositor = false;
  std::vector<ShapeRect> solid;
};

struct Leaving {
  std::mutex mutex;
  std::map<unsigned long, Cut> windows;
  // The compositor went and none has drawn since.
  bool gone = false;
  CompositorSelectionConnection screen;

  void cut_at_a_quarter() {
    std::lock_guard lock(mutex);
    gone = true;
    for (auto& [xid, cut] : windows) {
      if (!cut.for_compositor) continue;
      std::vector<xcb_rectangle_t> rects;
      rects.reserve(cut.solid.size());
      for (const auto& r : cut.solid)
        rects.push_back(xcb_rectangle_t{static_cast<int16_t>(r.x), static_cast<int16_t>(r.y),
                                        static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height)});
      // The ordering flag promises the server rectangles sorted by y, then x, in bands, so `solid`
      // has to come in that order.
      xcb_shape_rectangles(screen.connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED,
                           static_cast<xcb_window_t>(xid), 0, 0, static_cast<uint32_t>(rects.size()), rects.data());
      // The cut is done: another loss leaves this window alone until shape marks it again.
      cut.for_compositor = false;
    }
    xcb_flush(screen.connection);
  }

  void run() {
    pthread_setname_np(pthread_self(), "kivo-cm-leaving");
    while (xcb_generic_event_t* ev = xcb_wait_for_event(screen.connection)) {
      xcb_window_t owner = XCB_NONE;
      if (screen.selection_changed(ev, &owner) && owner == XCB_NONE) cut_at_a_quarter();
      std::free(ev);
    }
  }

  bool open() {
    if (!screen.open()) return false;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(screen.connection, &xcb_shape_id);
    if (!screen.xfixes_event || !shape || !shape->present) {
      screen.close();
      return false;
    }
    // The request to watch the selection may still sit in the buffer, and the thread only waits
    // for events.
    xcb_flush(screen.connection);
    return true;
  }
};

// Lives as long as the process: the thread waits on its connection to the end.
Leaving* leaving = nullptr;

}  // namespace

void CompositorLeaving::follow() {
  if (leaving) return;
  leaving = new Leaving;
  if (!leaving->open()) return;
  std::thread([] { leaving->run(); }).detach();
}

void CompositorLeaving::shape(unsigned long xid, bool for_compositor, const std::vector<ShapeRect>& shown,
                              const std::vector<ShapeRect>& solid,
                              const std::function<void(const std::vector<ShapeRect>&)>& apply) {
  if (!leaving || !leaving->screen.connection) {
    apply(shown);
    return;
  }
  // Held across apply, so the thread's cut follows this request instead of being overwritten by
  // it. With for_compositor and gone both true, `solid` is applied and the window is recorded as
  // needing no cut.
  std::lock_guard lock(leaving->mutex);
  const bool stale = for_compositor && leaving->gone;
  apply(stale ? solid : shown);
  leaving->windows[xid] = Cut{for_compositor && !stale, solid};
}

void CompositorLeaving::keep_solid(unsigned long xid, const std::vector<ShapeRect>& solid) {
  if (!leaving) return;
  std::lock_guard lock(leaving->mutex);
  auto it = leaving->windows.find(xid);
  if (it != leaving->windows.end() && it->second.for_compositor) it->second.solid = solid;
}

void CompositorLeaving::forget(unsigned long xid) {
  if (!leaving) return;
  std::lock_guard lock(leaving->mutex);
  leaving->windows.erase(xid);
}

// The thread does not clear the flag when a new owner appears; it stays set until this call.
void CompositorLeaving::compositor_draws() {
  if (!leaving) return;
  std::lock_guard lock(leaving->mutex);
  leaving->gone = false;
}

}  // namespace kivo::platform::linux_desktop
