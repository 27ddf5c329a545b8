#include "platform/linux/x11_connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "platform/linux/x11_undef.hpp"

#include <algorithm>

namespace kivo::platform::linux_desktop {
namespace {

// Other clients' windows vanish at any moment, so a request about one may fail. Xlib's default
// handler ends the process on any error; on a private connection an error only means "gone",
// which every caller already handles as an empty answer. Other connections keep their handler.
std::mutex g_private_mutex;
std::vector<Display*> g_private;
XErrorHandler g_previous_handler = nullptr;
bool g_handler_installed = false;

int on_x_error(Display* display, XErrorEvent* error) {
  {
    std::lock_guard<std::mutex> g(g_private_mutex);
    if (std::find(g_private.begin(), g_private.end(), display) != g_private.end()) return 0;
  }
  return g_previous_handler ? g_previous_handler(display, error) : 0;
}

}  // namespace

X11Connection::X11Connection() : display_(XOpenDisplay(nullptr)) {
  if (!display_) return;
  std::lock_guard<std::mutex> g(g_private_mutex);
  g_private.push_back(display_);
  if (!g_handler_installed) {
    g_previous_handler = XSetErrorHandler(on_x_error);
    g_handler_installed = true;
  }
}

X11Connection::~X11Connection() {
  if (!display_) return;
  XCloseDisplay(display_);
  std::lock_guard<std::mutex> g(g_private_mutex);
  g_private.erase(std::remove(g_private.begin(), g_private.end(), display_), g_private.end());
}

unsigned long X11Connection::atom(const char* name) { return display_ ? XInternAtom(display_, name, False) : 0; }

namespace {

// One window property: its format (8, 16 or 32) and items; format 0 when absent.
struct Property {
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~Property() {
    if (data) XFree(data);
  }
};

bool read_property(Display* d, unsigned long window, unsigned long property, long max_items, Property& out) {
  Atom type = 0;
  unsigned long after = 0;
  return XGetWindowProperty(d, window, property, 0, max_items, False, AnyPropertyType, &type, &out.format, &out.count, &after,
                            &out.data) == 0 &&
         out.data;
}

}  // namespace

std::vector<unsigned long> X11Connection::cardinals(unsigned long window, const char* property) {
  Property p;
  if (!display_ || !read_property(display_, window, atom(property), 4096, p) || p.format != 32) return {};
  // Xlib hands 32-bit items over as longs.
  auto* items = reinterpret_cast<unsigned long*>(p.data);
  return std::vector<unsigned long>(items, items + p.count);
}

std::optional<std::string> X11Connection::text(unsigned long window, const char* property) {
  Property p;
  if (!display_ || !read_property(display_, window, atom(property), 1024, p) || p.format != 8) return std::nullopt;
  return std::string(reinterpret_cast<char*>(p.data), p.count);
}

bool x_display_available() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

}  // namespace kivo::platform::linux_desktop
