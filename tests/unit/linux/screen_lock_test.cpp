// The lock watch on a private message bus: a fake screensaver service and a fake logind session
// answer and signal as the desktop's would; a signal sent by anyone else is not believed.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/screen_lock.hpp"
#include "private_bus.hpp"

namespace desk = kivo::platform::linux_desktop;

namespace {

constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c1";

constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.freedesktop.ScreenSaver"><method name="GetActive"><arg type="b" direction="out"/></method></interface>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session"><property name="LockedHint" type="b" access="read"/></interface>
</node>)XML";

// Waits on the main loop for the bus traffic; only a condition that never holds runs out.
template <class Pred>
bool pump_until(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The desktop's side: names owned, answers counted.
struct FakeDesktop {
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* info = nullptr;
  bool saver_active = false;
  bool locked_hint = false;
  int active_asked = 0;
  int hint_read = 0;

  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                   GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeDesktop*>(data);
    if (g_strcmp0(method, "GetActive") == 0) {
      ++self->active_asked;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", self->saver_active));
    } else if (g_strcmp0(method, "GetSession") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", interface);
    }
  }
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                            gpointer data) {
    auto* self = static_cast<FakeDesktop*>(data);
    ++self->hint_read;
    return g_variant_new_boolean(self->locked_hint);
  }

  void serve(GDBusConnection* connection) {
    bus = connection;
    info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{&FakeDesktop::call, &FakeDesktop::property, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_connection_register_object(bus, "/org/freedesktop/login1", info->interfaces[1], &vtable, this, nullptr, nullptr);
    g_dbus_connection_register_object(bus, kSessionPath, info->interfaces[2], &vtable, this, nullptr, nullptr);
    for (const char* name : {"org.freedesktop.ScreenSaver", "org.freedesktop.login1"}) {
      GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "RequestName", g_variant_new("(su)", name, 4u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r) g_variant_unref(r);
    }
  }
  ~FakeDesktop() {
    if (info) g_dbus_node_info_unref(info);
  }

  void saver_signal(GDBusConnection* from, bool active) {
    g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                  "ActiveChanged", g_variant_new("(b)", active), nullptr);
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
  }
  // The hint as logind announces it: with its value, or only as changed (to be read again).
  void hint_signal(bool locked, bool with_value) {
    locked_hint = locked;
    GVariantBuilder changed, invalidated;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
    if (with_value)
      g_variant_builder_add(&changed, "{sv}", "LockedHint", g_variant_new_boolean(locked));
    else
      g_variant_builder_add(&invalidated, "s", "LockedHint");
    g_dbus_connection_emit_signal(bus, nullptr, kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, &invalidated),
                                  nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
};

class ScreenLock : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!daemon_.start()) GTEST_SKIP() << "dbus-daemon is not installed";
    service_ = daemon_.connect();
    watcher_ = daemon_.connect();
    intruder_ = daemon_.connect();
    ASSERT_TRUE(service_ && watcher_ && intruder_);
    fake_.serve(service_);
  }
  void TearDown() override {
    for (GDBusConnection* c : {service_, watcher_, intruder_})
      if (c) g_object_unref(c);
  }

  kivo_test::PrivateBus daemon_;
  GDBusConnection* service_ = nullptr;
  GDBusConnection* watcher_ = nullptr;
  GDBusConnection* intruder_ = nullptr;
  FakeDesktop fake_;
};

TEST_F(ScreenLock, EitherServiceLocksAndOnlyTheServicesThemselvesAreBelieved) {
  std::vector<bool> told;
  // One bus stands for both: the watch speaks to each service on the connection it is given.
  desk::ScreenLockWatch watch([&](bool locked) { told.push_back(locked); }, watcher_, watcher_);
  ASSERT_TRUE(pump_until([&] { return fake_.active_asked == 1 && fake_.hint_read == 1; }));

  // Someone else claims the screensaver came on; the screensaver then says it is off.
  fake_.saver_signal(intruder_, true);
  fake_.saver_signal(service_, false);
  // logind locks the session; then says only that the hint changed, which is read back.
  fake_.hint_signal(true, true);
  fake_.hint_signal(true, false);
  ASSERT_TRUE(pump_until([&] { return fake_.hint_read == 2; }));
  ASSERT_TRUE(pump_until([&] { return !told.empty(); }));
  EXPECT_EQ(told, std::vector<bool>{true});

  // Locked by both; unlocked only when both let go.
  fake_.saver_signal(service_, true);
  fake_.hint_signal(false, false);
  ASSERT_TRUE(pump_until([&] { return fake_.hint_read == 3; }));
  fake_.saver_signal(service_, false);
  ASSERT_TRUE(pump_until([&] { return told.size() == 2; }));
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
