#pragma once
// How the desktop the program is built for names the keys and places its texts mention, so that a
// text never sends a Linux user looking for a macOS key or settings pane.
#include <string>
#include <string_view>

namespace kivo::platform {

struct DesktopNames {
  std::string_view alt_key;      // the key the accelerator text "Alt"/"Option" means
  std::string_view primary_key;  // "CmdOrCtrl", and the key of select-all/copy/paste/undo chords
  std::string_view super_key;    // the key the accelerator text "Super"/"Cmd"/"Meta" means
  std::string_view joiner;       // between the keys of a chord as shown
  // "✦ … first" when the program may not read other applications' fields.
  std::string_view accessibility_first_en;
  std::string_view accessibility_first_zh;
};

// The program's desktops are Linux ones (the simulated desktop stands in for one in tests).
inline constexpr DesktopNames kDesktopNames{"Alt", "Ctrl", "Super", "+",
                                            "✦ Please turn on the desktop's accessibility (AT-SPI) first",
                                            "✦ 请先开启桌面的「辅助功能」（AT-SPI 无障碍支持）后再施法"};

// The primary-key chord with `key` as a text shows it ("Ctrl+V").
inline std::string primary_chord(std::string_view key) {
  return std::string(kDesktopNames.primary_key) + std::string(kDesktopNames.joiner) + std::string(key);
}

}  // namespace kivo::platform
