#pragma once
// Global shortcuts grabbed on the root window with XGrabKey (with the Caps Lock and Num Lock
// variants); key events arrive through GDK's event filter on the main thread, and a shortcut is
// handed on (pressed, then released) as its key goes up.
#include <optional>
#include <vector>

#include "platform/shortcuts.hpp"

namespace kivo::platform::linux_desktop {

class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts();
  ~X11Shortcuts() override;

  void unregister_all() override;
  support::Status<> register_shortcut(const Accelerator& accelerator) override;
  void set_handler(std::function<void(const Accelerator&, ShortcutState)> handler) override;

  // Called by the event filter for a key event on the root window.
  bool key_event(bool pressed, unsigned keycode, unsigned state);

 private:
  struct Grab {
    Accelerator accelerator;
    unsigned keycode;
    unsigned mask;
  };
  void ungrab(const Grab& grab);

  std::vector<Grab> grabs_;
  std::optional<Grab> down_;
  unsigned numlock_mask_ = 0;
  std::function<void(const Accelerator&, ShortcutState)> handler_;
};

}  // namespace kivo::platform::linux_desktop
