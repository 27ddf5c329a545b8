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

std::vector<unsigned long> X11Connection::cardinals(unsigned long window, const char* property) {
  std::vector<unsigned long> out;
  if (!display_) return out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, atom(property), 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != 0)
    return out;
  if (data && format == 32) {
    // Xlib hands 32-bit items over as longs.
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

std::optional<std::string> X11Connection::text(unsigned long window, const char* property) {
  if (!display_) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, atom(property), 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != 0)
    return std::nullopt;
  std::optional<std::string> out;
  if (data && format == 8) out = std::string(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

bool x_display_available() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

}  // namespace kivo::platform::linux_desktop
