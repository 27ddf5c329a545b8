#pragma once
// The tray (an Ayatana AppIndicator with a GTK menu) and context menus popped up at the pointer.
// With no tray host on the session the indicator stays invisible and the program runs on.
#include <filesystem>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/linux/tray_host_watch.hpp"
#include "platform/scheduler.hpp"
#include "platform/tray.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _AppIndicator AppIndicator;

namespace kivo::platform::linux_desktop {

class GtkWindowSystem;

// Where the tray icon's image is cached: <cache folder>/tray; empty without a home.
std::filesystem::path tray_icon_dir(std::string_view identifier);

class IndicatorMenus final : public Menus {
 public:
  IndicatorMenus(Scheduler& scheduler, GtkWindowSystem& windows, std::string identifier, std::filesystem::path icon_dir);
  ~IndicatorMenus() override;

  support::Status<> create_tray(const TrayIcon& icon, std::string_view tooltip, std::vector<MenuItem> menu,
                                bool menu_on_left_click) override;
  support::Status<> set_item_text(std::string_view id, std::string_view label) override;
  support::Status<> set_item_checked(std::string_view id, bool checked) override;
  support::Status<> set_tray_tooltip(std::string_view tooltip) override;
  support::Status<> popup_context_menu(std::string_view label, std::vector<MenuItem> menu) override;
  void set_menu_event_handler(std::function<void(const std::string& id)> handler) override;
  bool tray_shown() const override;

  // Activates a tray item as a click would (main thread); false when there is no such item.
  bool activate_tray_item(const std::string& id);
  void chosen(const std::string& id);
  bool updating() const { return updating_; }

 private:
  GtkWidget* build_menu(const std::vector<MenuItem>& items, std::map<std::string, GtkWidget*>* index);

  Scheduler& scheduler_;
  GtkWindowSystem& windows_;
  std::string identifier_;
  std::filesystem::path icon_dir_;
  std::atomic<bool> created_{false};
  AppIndicator* indicator_ = nullptr;  // main thread
  GtkWidget* tray_menu_ = nullptr;
  std::map<std::string, GtkWidget*> tray_items_;  // main thread
  mutable std::mutex ids_mutex_;
  std::set<std::string, std::less<>> tray_ids_;  // readable from any thread
  std::function<void(const std::string&)> handler_;
  bool updating_ = false;
  std::unique_ptr<TrayHostWatch> host_watch_;  // main thread
  std::atomic<bool> host_present_{false};
};

}  // namespace kivo::platform::linux_desktop
