/*
 * Starts a dbus-daemon as a child process, reads the address it prints and opens client
 * connections there, so one test can have several peers. start() has to succeed before connect()
 * is of use, and the daemon runs until the PrivateBus is destroyed.
 */
#pragma once
// A session message bus of the test's own (dbus-daemon), and connections to it.
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace kivo_test {

inline GDBusConnection* connect_to_bus(const std::string& address) {
  // The message bus flag makes GIO say Hello to the daemon, which gives the connection its unique
  // name.
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

class PrivateBus {
 public:
  // False where dbus-daemon cannot be started.
  bool start() {
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"), const_cast<gchar*>("--nofork"),
                     const_cast<gchar*>("--print-address=1"), nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &daemon_, nullptr, &out,
                                  nullptr, nullptr))
      return false;
    // The daemon keeps running, so the newline marks the end of the address; waiting for end of
    // file could block.
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') address_ += c;
    close(out);
    return !address_.empty();
  }
  ~PrivateBus() {
    if (daemon_) {
      kill(daemon_, SIGTERM);
      g_spawn_close_pid(daemon_);
    }
  }
  const std::string& address() const { return address_; }
  GDBusConnection* connect() const { return connect_to_bus(address_); }

 private:
  GPid daemon_ = 0;
  std::string address_;
};

}  // namespace kivo_test
