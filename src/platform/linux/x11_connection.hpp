#pragma once
// A private Xlib connection for services asked from other threads (GDK's own connection
// belongs to the main thread).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace kivo::platform::linux_desktop {

class X11Connection {
 public:
  X11Connection();  // opens $DISPLAY; ok() tells whether that worked
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  std::mutex& mutex() { return mutex_; }

  unsigned long atom(const char* name);
  // 32-bit items of a window property (CARDINAL, WINDOW, ATOM); empty when absent.
  std::vector<unsigned long> cardinals(unsigned long window, const char* property);
  std::optional<std::string> text(unsigned long window, const char* property);

 private:
  Display* display_ = nullptr;
  std::mutex mutex_;
};

// Whether an X display can be opened (for --has-desktop).
bool x_display_available();

}  // namespace kivo::platform::linux_desktop
