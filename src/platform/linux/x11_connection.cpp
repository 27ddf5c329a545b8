#include "platform/linux/x11_connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "platform/linux/x11_undef.hpp"


namespace kivo::platform::linux_desktop {

X11Connection::X11Connection() : display_(XOpenDisplay(nullptr)) {}

X11Connection::~X11Connection() {
  if (display_) XCloseDisplay(display_);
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
