/*
 * Shows the program's tray icon with its menu and pops up context menus over a window, building
 * both from MenuItem trees with build_menu. A user's choice travels from GTK's activate signal
 * through on_activate to chosen, which passes the item's id to the installed handler. create_tray
 * fills tray_items_, the map from id to widget that later text and check changes look up. Those
 * changes check the id under a mutex first and then touch the widget on the main thread, queued
 * there if the caller is elsewhere. updating_ marks check changes made by the code, so that they
 * are not reported as choices.
 */
#include "platform/linux/indicator_menus.hpp"

#include <gdk/gdkx.h>
#include "platform/linux/x11_undef.hpp"
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/linux/gtk_windows.hpp"
#include "platform/linux/tray_icon_file.hpp"
#include "platform/windows.hpp"

namespace kivo::platform::linux_desktop {
namespace {

// Belongs to one signal connection and is freed with it. The menus pointer is not owned, so the
// IndicatorMenus has to outlive the widget.
struct ItemContext {
  IndicatorMenus* menus;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* ctx = static_cast<ItemContext*>(data);
  // Programmatic check changes also activate the item; those are not the user's choice.
  if (ctx->menus->updating()) return;
  ctx->menus->chosen(ctx->id);
}

// GLib runs this when the signal connection goes away, which includes the destruction of the
// widget.
void free_context(gpointer p, GClosure*) { delete static_cast<ItemContext*>(p); }

// Swallows just the messages that mention the session bus; other warnings of the same domain still
// reach GLib's default handler.
void drop_session_bus_warning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && std::strstr(message, "session bus")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

// Asks the bus itself who owns the name, so nothing is started by the question. The call blocks
// for at most 1000 ms, and a failure or timeout counts as no host.
bool has_status_notifier_host(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Without a session bus the indicator and its menu each warn that they cannot reach it; with one
// but no tray host the icon is silently nowhere. Either way one line says so instead.
// (The indicator falls back to the older X tray protocol when no StatusNotifier host is around.)
void report_missing_tray(bool xembed_host) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const bool host = has_status_notifier_host(bus) || xembed_host;
    // The session connection is shared within the process; this gives back our reference to it.
    g_object_unref(bus);
    if (!host) std::fprintf(stderr, "KivoTovli: no tray (no tray host on the session)\n");
    return;
  }
  std::fprintf(stderr, "KivoTovli: no tray (no session bus: %s)\n", error ? error->message : "unknown error");
  if (error) g_error_free(error);
  // The filter has to be in place before the indicator is created, which is why create_tray
  // reports first and creates afterwards.
  for (const char* domain : {"libayatana-appindicator", "LIBDBUSMENU-GLIB"})
    g_log_set_handler(domain, G_LOG_LEVEL_WARNING, drop_session_bus_warning, nullptr);
}

constexpr const char* kStockIconName = "image-missing";

// Speaks once per process: a later failure stays silent even if its reason differs. An empty dir,
// as tray_icon_dir returns without an absolute cache path, is not absolute and gets the second
// message.
void say_stock_icon_once(const std::filesystem::path& dir, const std::string& why) {
  static std::once_flag said;
  std::call_once(said, [&] {
    if (dir.is_absolute())
      std::fprintf(stderr, "kivo-tovli: the tray icon is not kept in %s (%s): the tray shows a stock icon\n", dir.c_str(),
                   why.c_str());
    else
      std::fprintf(stderr, "kivo-tovli: no home folder: the tray shows a stock icon\n");
  });
}

}  // namespace

std::filesystem::path tray_icon_dir(std::string_view identifier) {
  const std::filesystem::path cache = user_cache_dir(identifier);
  return cache.is_absolute() ? cache / "tray" : std::filesystem::path();
}

IndicatorMenus::IndicatorMenus(Scheduler& scheduler, GtkWindowSystem& windows, std::string identifier,
                               std::filesystem::path icon_dir)
    : scheduler_(scheduler), windows_(windows), identifier_(std::move(identifier)), icon_dir_(std::move(icon_dir)) {}

IndicatorMenus::~IndicatorMenus() = default;

// Submenus are built by recursion into the same flat index, so an item is found by id at any
// depth: "a" beside a submenu "m" holding "b" gives the keys a, b and m. If an id occurs twice,
// the widget entered last wins, and a submenu is entered after its children. A null index leaves
// the items out of reach of later changes.
GtkWidget* IndicatorMenus::build_menu(const std::vector<MenuItem>& items, std::map<std::string, GtkWidget*>* index) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case MenuItem::Kind::Check:
        widget = gtk_check_menu_item_new_with_label(item.label.c_str());
        updating_ = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        updating_ = false;
        break;
      case MenuItem::Kind::Submenu:
        widget = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(item.children, index));
        break;
      case MenuItem::Kind::Normal:
        widget = gtk_menu_item_new_with_label(item.label.c_str());
        break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    // Separators and submenu parents get no handler, so they never report a choice.
    if (item.kind == MenuItem::Kind::Normal || item.kind == MenuItem::Kind::Check)
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemContext{this, item.id}, free_context,
                            GConnectFlags(0));
    if (!item.id.empty() && index) (*index)[item.id] = widget;
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// A width of 0 means that no picture was given: the size check and the file are skipped and the
// stock icon is used without a message. A picture that cannot be kept also ends in the stock icon,
// but one of the wrong size fails the call before anything is built.
support::Status<> IndicatorMenus::create_tray(const TrayIcon& icon, std::string_view tooltip, std::vector<MenuItem> menu,
                                              bool) {
  if (indicator_) return support::fail("the tray already exists");
  if (icon.width > 0 && !tray_icon_fits(icon))
    return support::fail("the tray icon is not " + std::to_string(icon.width) + " x " + std::to_string(icon.height) + " RGBA");
  // The picture is handed to the tray host as a file; without a place for it the tray still
  // comes up, with a stock icon.
  bool kept = false;
  if (icon.width > 0) {
    auto keep = keep_tray_icon(icon_dir_, icon);
    kept = keep.ok();
    if (!kept) say_stock_icon_once(icon_dir_, keep.error());
  }
  tray_items_.clear();
  tray_menu_ = build_menu(menu, &tray_items_);
  {
    // The ids are copied so that setters on other threads can check them without touching the
    // widget map.
    std::lock_guard<std::mutex> g(ids_mutex_);
    tray_ids_.clear();
    for (const auto& [id, widget] : tray_items_) tray_ids_.insert(id);
  }
  // The callback keeps host_present_ current as a host comes or goes; the line after it reads the
  // state at the start.
  host_watch_ = std::make_unique<TrayHostWatch>([this](bool present) { host_present_ = present; });
  host_present_ = host_watch_->present();
  report_missing_tray(host_present_);
  indicator_ = kept ? app_indicator_new_with_path(identifier_.c_str(), kKeptTrayIconName,
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str())
                    : app_indicator_new(identifier_.c_str(), kStockIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator_) return support::fail("cannot create the tray icon");
  app_indicator_set_title(indicator_, std::string(tooltip).c_str());
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator_, GTK_MENU(tray_menu_));
  created_ = true;
  return support::Done{};
}

// The text is copied because the view may be gone by the time a queued change runs. Off the main
// thread, success means queued, not yet applied.
support::Status<> IndicatorMenus::set_tray_tooltip(std::string_view tooltip) {
  if (!created_) return support::fail("the tray does not exist");
  auto apply = [this, text = std::string(tooltip)] {
    if (indicator_) app_indicator_set_title(indicator_, text.c_str());
  };
  if (scheduler_.on_main_thread())
    apply();
  else
    scheduler_.run_on_main(apply);
  return support::Done{};
}

// An unknown id fails at once on the caller's thread, as does any id before create_tray has filled
// the set. The lock is released before the widget is touched.
support::Status<> IndicatorMenus::set_item_text(std::string_view id, std::string_view label) {
  {
    std::lock_guard<std::mutex> g(ids_mutex_);
    if (!tray_ids_.count(id)) return support::fail("no menu item " + std::string(id));
  }
  std::string key(id), text(label);
  auto apply = [this, key, text] {
    auto it = tray_items_.find(key);
    if (it != tray_items_.end()) gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
  };
  if (scheduler_.on_main_thread())
    apply();
  else
    scheduler_.run_on_main(apply);
  return support::Done{};
}

support::Status<> IndicatorMenus::set_item_checked(std::string_view id, bool checked) {
  {
    std::lock_guard<std::mutex> g(ids_mutex_);
    if (!tray_ids_.count(id)) return support::fail("no menu item " + std::string(id));
  }
  std::string key(id);
  auto apply = [this, key, checked] {
    auto it = tray_items_.find(key);
    // A known id that is not a check item is left as it is, and the caller still gets success.
    if (it == tray_items_.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) return;
    // GTK emits activate inside the set_active call when the state changes, so the flag need only
    // cover that call.
    updating_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
    updating_ = false;
  };
  if (scheduler_.on_main_thread())
    apply();
  else
    scheduler_.run_on_main(apply);
  return support::Done{};
}

support::Status<> IndicatorMenus::popup_context_menu(std::string_view label, std::vector<MenuItem> items) {
  auto* window = dynamic_cast<GtkAppWindow*>(windows_.window(label));
  if (!window) return support::fail("window not found");
  GtkWidget* menu = build_menu(items, nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(menu), window->widget(), nullptr);
  // The menu goes away once it closes; an item's activation runs before that.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // GTK closes the menu before it activates the chosen item, so destroying it
                     // right here would take the item and its context away too early. The idle
                     // call runs once.
                     g_idle_add_full(G_PRIORITY_LOW, +[](gpointer m) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(m));
                       return G_SOURCE_REMOVE;
                     }, shell, nullptr);
                   }),
                   nullptr);
  // Pages ask for the menu through a command, so there is no click event to anchor it: place it
  // at the pointer on the window (or the screen when the window is hidden) with one made up here.
  GdkDisplay* display = gtk_widget_get_display(window->widget());
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // The pointer position is read relative to the anchor: with the window at 400,200 and the
  // pointer at 500,300 on the screen, the menu goes to 100,100 in the window.
  GdkWindow* anchor = gtk_widget_get_visible(window->widget()) ? gtk_widget_get_window(window->widget()) : nullptr;
  if (!anchor) anchor = gdk_get_default_root_window();
  if (!pointer || !anchor) {
    // A menu that never opened never sends deactivate, so it has to be destroyed by hand.
    gtk_widget_destroy(menu);
    return support::fail("no pointer to show the menu at");
  }
  int x = 0, y = 0;
  gdk_window_get_device_position(anchor, pointer, &x, &y, nullptr);
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  trigger->button.window = GDK_WINDOW(g_object_ref(anchor));
  // The menu opens while the right button may still be held; GTK keeps it open on that release only
  // when the trigger carries a real server time (with none, any release counts as a late one and
  // closes it at once).
  // (The root window is only the anchor when the window is hidden: no press is held then.)
  const bool own_window = anchor != gdk_get_default_root_window() && GDK_IS_X11_WINDOW(anchor);
  // Asking for the server time waits for a property event on the window, so it is done only on an
  // X11 window of our own.
  trigger->button.time = own_window ? gdk_x11_get_server_time(anchor) : gtk_get_current_event_time();
  trigger->button.button = 3;
  gdk_event_set_device(trigger, pointer);
  // With both gravities at north west, the menu's top left corner meets this one-pixel rectangle
  // at the pointer.
  GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), anchor, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return support::Done{};
}

// False until create_tray has succeeded; after that it follows the host watch and can change while
// the program runs.
bool IndicatorMenus::tray_shown() const { return created_ && host_present_; }

void IndicatorMenus::set_menu_event_handler(std::function<void(const std::string& id)> handler) { handler_ = std::move(handler); }

// Tray and context menus share this one handler, so their ids should not clash. Without a handler
// the choice is dropped.
void IndicatorMenus::chosen(const std::string& id) {
  if (handler_) handler_(id);
}

// Takes the same path as a click: a check item flips and the handler is called before this
// returns. It uses the widgets directly, so it belongs on the main thread.
bool IndicatorMenus::activate_tray_item(const std::string& id) {
  auto it = tray_items_.find(id);
  if (it == tray_items_.end()) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return true;
}

}  // namespace kivo::platform::linux_desktop
