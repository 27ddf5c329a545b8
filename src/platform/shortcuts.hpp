#pragma once
// Global shortcuts from accelerator texts ("Alt+Space", "CmdOrCtrl+Shift+K", " ctrl + space ").
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kivo::platform {

enum Modifier : std::uint8_t { kAlt = 1, kControl = 2, kShift = 4, kSuper = 8 };

struct Accelerator {
  std::uint8_t modifiers = 0;
  std::string key;  // canonical key name: "A".."Z", "0".."9", "F1".., "Space", "Enter", ...
  bool operator==(const Accelerator&) const = default;
  // "Alt+Space": modifiers in a fixed order, then the key.
  std::string to_string() const;
};

// Modifier words and one key joined by '+', case-insensitive, spaces around parts ignored.
// "CmdOrCtrl"/"CommandOrControl" mean Control on Linux; "Option" is Alt; "Cmd"/"Command"/"Super"/
// "Meta" are Super. Fails with a description of what was not understood.
support::Result<Accelerator> parse_accelerator(std::string_view text);

enum class ShortcutState { Pressed, Released };

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual void unregister_all() = 0;
  // Fails with the system's description when the combination cannot be taken.
  virtual support::Status<> register_shortcut(const Accelerator& accelerator) = 0;
  virtual void set_handler(std::function<void(const Accelerator&, ShortcutState)> handler) = 0;
};

}  // namespace kivo::platform
