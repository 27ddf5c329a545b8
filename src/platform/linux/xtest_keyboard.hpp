#pragma once
// Synthetic Control+key chords through XTest. X11 has no secure keyboard entry.
#include "platform/linux/x11_connection.hpp"
#include "platform/pasteboard.hpp"

namespace kivo::platform::linux_desktop {

class XTestKeyboard final : public Keyboard {
 public:
  bool post_primary_chord(SyntheticKey key) override;
  bool secure_input_enabled() override { return false; }

 private:
  X11Connection x_;
};

}  // namespace kivo::platform::linux_desktop
