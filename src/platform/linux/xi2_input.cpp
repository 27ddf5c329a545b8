/*
 * Counts raw input events on a listening thread and answers pointer, button and modifier queries
 * from the X server. The thread alone reads events_ once started, feeding the counters, the list
 * of recent presses and the listener, while callers use the separate query_ connection under its
 * mutex. first_press_after joins the two: it sends a marker through query_ and waits until the
 * thread has read it from events_. The destructor must stop the thread before closing what it
 * reads.
 */
#include "platform/linux/xi2_input.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {

namespace {
constexpr unsigned kAnyButton = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
// Beyond this the oldest press is dropped and presses_lost_ is set.
constexpr std::size_t kPressesKept = 64;
// How long a caller waits for the listening thread to read up to its marker.
constexpr std::chrono::milliseconds kMarkerBound{1000};
}

Xi2Input::Xi2Input() : snapshot_(false, kAnyButton) {
  events_ = XOpenDisplay(nullptr);
  if (!events_) return;
  // 2.1 and later deliver raw events to the root window even while another client grabs the
  // device, so that an unchanged count means the pointer has not moved.
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // On failure no thread starts and counting_ stays false, but query_ still answers pointer
  // queries.
  if (stop_fd_ < 0 || !XQueryExtension(events_, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(events_, &major, &minor) != 0) {
    XCloseDisplay(events_);
    events_ = nullptr;
    return;
  }
  // The server has replaced major and minor with the version it will speak: 2.0 gives false, 2.2
  // gives true.
  snapshot_.set_enabled(major > 2 || minor >= 1);
  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_RawKeyPress);
  XISetMask(mask, XI_RawKeyRelease);
  XISetMask(mask, XI_RawButtonPress);
  XISetMask(mask, XI_RawButtonRelease);
  XISetMask(mask, XI_RawMotion);
  // Raw events of the master devices carry the slave they came from as sourceid.
  XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
  XISelectEvents(events_, DefaultRootWindow(events_), &em, 1);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  // Never mapped: it exists only to receive property changes. An InputOnly window must have zero
  // border and depth.
  marker_window_ = XCreateWindow(events_, DefaultRootWindow(events_), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                 CWEventMask, &attributes);
  XFlush(events_);
  counting_ = true;
  // Started last, because listen() uses the connection, stop_fd_ and marker_window_ set up above.
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "kivo-xinput");
    listen();
  });
}

Xi2Input::~Xi2Input() {
  if (thread_.joinable()) {
    // A nonzero eventfd counter makes stop_fd_ readable, which ends the poll in listen().
    const std::uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (events_) XCloseDisplay(events_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

// Asks the server once per device id and remembers the answer. Only the listening thread calls
// this, so synthetic_ has no lock.
bool Xi2Input::synthetic_device(int device) {
  auto it = synthetic_.find(device);
  if (it != synthetic_.end()) return it->second;
  bool synthetic = false;
  int n = 0;
  if (XIDeviceInfo* info = XIQueryDevice(events_, device, &n)) {
    if (n > 0 && info[0].name) synthetic = std::strstr(info[0].name, "XTEST") != nullptr;
    XIFreeDeviceInfo(info);
  }
  synthetic_[device] = synthetic;
  return synthetic;
}

void Xi2Input::listen() {
  pollfd fds[2] = {{ConnectionNumber(events_), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    // Events Xlib has already queued no longer show on the socket, so polling before this check
    // could sleep on unread input.
    if (!XPending(events_)) {
      // Asleep until the server sends something or the destructor says stop.
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLERR | POLLHUP)) return;
      continue;
    }
    XEvent ev;
    XNextEvent(events_, &ev);
    if (ev.type == PropertyNotify && ev.xproperty.window == marker_window_) {
      {
        std::lock_guard<std::mutex> g(presses_mutex_);
        ++markers_read_;
      }
      marker_read_.notify_all();
      continue;
    }
    // raw points into the cookie's data, so whatever is needed from it is taken before
    // XFreeEventData.
    if (ev.type == GenericEvent && XGetEventData(events_, &ev.xcookie)) {
      auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
      generation_.fetch_add(1);
      // The slave device tells real hardware from XTEST.
      bool synthetic = synthetic_device(raw->sourceid);
      switch (ev.xcookie.evtype) {
        case XI_RawKeyPress:
          counters_.record(RawKind::KeyDown, raw->detail, synthetic);
          note_press(static_cast<InputTime>(raw->time));
          break;
        case XI_RawKeyRelease: counters_.record(RawKind::KeyUp, raw->detail, synthetic); break;
        case XI_RawButtonPress:
          counters_.record(RawKind::ButtonDown, raw->detail, synthetic);
          // Wheel steps arrive as buttons from 4 up; they are counted above but are not presses.
          if (raw->detail >= 1 && raw->detail <= 3) note_press(static_cast<InputTime>(raw->time));
          break;
        case XI_RawButtonRelease: counters_.record(RawKind::ButtonUp, raw->detail, synthetic); break;
        case XI_RawMotion: counters_.record(RawKind::Motion, 0, synthetic); break;
        default: break;
      }
      const InputKind kind = ev.xcookie.evtype == XI_RawKeyPress || ev.xcookie.evtype == XI_RawKeyRelease
                                 ? InputKind::Key
                                 : InputKind::Pointer;
      XFreeEventData(events_, &ev.xcookie);
      // Copied so that the call runs without the lock and a listener may replace itself. It runs
      // on this thread: calling first_press_after from it would wait for a marker that cannot be
      // read meanwhile.
      std::function<void(InputKind)> listener;
      {
        std::lock_guard<std::mutex> g(listener_mutex_);
        listener = listener_;
      }
      if (listener) listener(kind);
    }
  }
}

// Once set, presses_lost_ stays set.
void Xi2Input::note_press(InputTime time) {
  std::lock_guard<std::mutex> g(presses_mutex_);
  if (presses_.size() >= kPressesKept) {
    presses_.pop_front();
    presses_lost_ = true;
  }
  presses_.push_back(time);
}

// An outer nullopt means no answer could be had; an inner one means no press came after the given
// time.
std::optional<std::optional<InputTime>> Xi2Input::first_press_after(InputTime after) {
  if (!counting_ || marker_window_ == 0) return std::nullopt;
  std::uint64_t mine = 0;
  {
    // Held across both the send and the count, so that marker numbers follow the order in which
    // the changes go out.
    std::lock_guard<std::mutex> g(query_.mutex());
    if (!query_.ok()) return std::nullopt;
    const unsigned char byte = 0;
    XChangeProperty(query_.display(), marker_window_, query_.atom("KIVO_INPUT_MARKER"), XA_INTEGER, 8, PropModeReplace,
                    &byte, 1);
    XFlush(query_.display());
    std::lock_guard<std::mutex> p(presses_mutex_);
    mine = ++markers_sent_;
  }
  std::unique_lock<std::mutex> lock(presses_mutex_);
  // Later callers' markers may have been read too, hence >= rather than equality.
  if (!marker_read_.wait_for(lock, kMarkerBound, [&] { return markers_read_ >= mine; })) return std::nullopt;
  std::optional<InputTime> first;
  // Takes the earliest by time, not by position: after 100, presses 90, 120 and 110 give 110.
  for (const InputTime t : presses_)
    if (input_time_before(after, t) && (!first || input_time_before(t, *first))) first = t;
  // Presses no longer kept may have come first: the earliest kept one is no bound then.
  if (presses_lost_ && (presses_.empty() || input_time_before(after, presses_.front())))
    first = static_cast<InputTime>(after + 1);
  // If presses were dropped and the oldest kept is 250, asking after 100 gives 101, since a
  // dropped one may lie between.
  return first;
}

// The thread may already hold a copy of the old listener and call it once more after this returns.
void Xi2Input::set_input_listener(std::function<void(InputKind)> listener) {
  std::lock_guard<std::mutex> g(listener_mutex_);
  listener_ = std::move(listener);
}

bool Xi2Input::hardware_button_down(int button) { return counters_.hardware_button_down(button); }

std::uint32_t Xi2Input::event_count(CounterSource source, std::uint32_t event_type) {
  return counters_.count(source, event_type);
}

PointerState Xi2Input::query() {
  return snapshot_.read(generation_.load(), PointerSnapshot::Clock::now(), [this] {
    PointerState s;
    std::lock_guard<std::mutex> g(query_.mutex());
    if (!query_.ok()) return s;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    // XQueryPointer returns False when the pointer is on another screen, and button_down then
    // falls back to the counters.
    s.ok = XQueryPointer(query_.display(), DefaultRootWindow(query_.display()), &root, &child, &s.x, &s.y, &wx, &wy,
                         &s.mask);
    return s;
  });
}

std::uint64_t Xi2Input::modifier_flags() {
  PointerState s = query();
  std::uint64_t flags = 0;
  if (s.mask & ControlMask) flags |= kFlagControl;
  if (s.mask & Mod1Mask) flags |= kFlagOption;
  if (s.mask & Mod4Mask) flags |= kFlagCommand;
  if (s.mask & ShiftMask) flags |= kFlagShift;
  return flags;
}

// Button 0 is X button 1 and button 1 is X button 3, the usual left and right.
bool Xi2Input::button_down(int button) {
  PointerState s = query();
  if (!s.ok) return counters_.button_down(button);
  if (button == 0) return (s.mask & Button1Mask) != 0;
  if (button == 1) return (s.mask & Button3Mask) != 0;
  return false;
}

// At scale 1.5, pixel 300 becomes 200. set_scale keeps the divisor at 1 or more.
LogicalPoint Xi2Input::pointer() {
  PointerState s = query();
  double scale = scale_.load();
  return LogicalPoint{s.x / scale, s.y / scale};
}

}  // namespace kivo::platform::linux_desktop
