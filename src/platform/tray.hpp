#pragma once
// Tray icon and native menus. Items are addressed by id; relabelling and checking may be asked
// from any thread. Every menu's events go to one handler on the main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kivo::platform {

struct MenuItem {
  enum class Kind { Normal, Check, Submenu, Separator };
  Kind kind = Kind::Normal;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> children;  // Submenu

  static MenuItem item(std::string id, std::string label, bool enabled = true);
  static MenuItem check(std::string id, std::string label, bool checked);
  static MenuItem submenu(std::string id, std::string label, std::vector<MenuItem> children);
  static MenuItem separator();
};

struct TrayIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
};

class Menus {
 public:
  virtual ~Menus() = default;
  virtual support::Status<> create_tray(const TrayIcon& icon, std::string_view tooltip, std::vector<MenuItem> menu,
                                        bool menu_on_left_click) = 0;
  virtual support::Status<> set_item_text(std::string_view id, std::string_view label) = 0;
  virtual support::Status<> set_item_checked(std::string_view id, bool checked) = 0;
  // Fails before the tray exists.
  virtual support::Status<> set_tray_tooltip(std::string_view tooltip) = 0;
  // A context menu at the pointer over window `label`.
  virtual support::Status<> popup_context_menu(std::string_view label, std::vector<MenuItem> menu) = 0;
  virtual void set_menu_event_handler(std::function<void(const std::string& id)> handler) = 0;
  // Whether a tray host shows the tray now (it may come and go while the program runs); false
  // before the tray exists.
  virtual bool tray_shown() const = 0;
};

}  // namespace kivo::platform
