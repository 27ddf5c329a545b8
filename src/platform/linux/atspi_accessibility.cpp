#include "platform/linux/atspi_accessibility.hpp"

#include <gio/gio.h>

#include <thread>

namespace kivo::platform::linux_desktop {

bool AtspiAccessibility::is_trusted() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &error);
  bool enabled = false;
  if (reply) {
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) enabled = g_variant_get_boolean(inner);
    if (inner) g_variant_unref(inner);
    g_variant_unref(reply);
  }
  if (error) g_error_free(error);
  g_object_unref(bus);
  return enabled;
}

// There is no trust prompt on Linux; the user turns assistive technologies on in the desktop.
bool AtspiAccessibility::is_trusted_with_prompt() { return is_trusted(); }

AxElement AtspiAccessibility::application(int) { return nullptr; }
AxElement AtspiAccessibility::system_wide() { return nullptr; }

AxResult AtspiAccessibility::copy_attribute(const AxElement& element, const std::string&) {
  return AxResult{element ? AxError::CannotComplete : AxError::Invalid, {}};
}

AxError AtspiAccessibility::set_attribute(const AxElement& element, const std::string&, const AxValue&) {
  return element ? AxError::CannotComplete : AxError::Invalid;
}

bool AtspiAccessibility::is_settable(const AxElement&, const std::string&) { return false; }

AxResult AtspiAccessibility::element_at(const AxElement& application, LogicalPoint) {
  return AxResult{application ? AxError::CannotComplete : AxError::Invalid, {}};
}

void AtspiAccessibility::set_messaging_timeout(const AxElement&, std::chrono::milliseconds) {}

std::optional<int> AtspiAccessibility::pid_of(const AxElement&) { return std::nullopt; }

bool AtspiAccessibility::same_element(const AxElement& a, const AxElement& b) { return a && a == b; }

std::optional<int> AtspiAccessibility::create_observer(int, ObserverCallback) { return std::nullopt; }

bool AtspiAccessibility::add_notification(int, const AxElement&, AxNotification) { return false; }

void AtspiAccessibility::remove_observer(int) {}

void AtspiAccessibility::run_loop_slice(std::chrono::milliseconds slice) { std::this_thread::sleep_for(slice); }

}  // namespace kivo::platform::linux_desktop
