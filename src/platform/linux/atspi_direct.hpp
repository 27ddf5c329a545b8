#pragma once
// Blocking requests on a connection of our own to the accessibility bus, written and read on the
// calling thread. GDBus hands every message to its worker thread and every reply back, several
// thread wake-ups per request; a probe chain asks a dozen or more things several times a second,
// so its requests go here, and GDBus keeps what needs a main context (signals, replies nobody
// waits for).
#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/linux/atspi_bus.hpp"

struct DBusConnection;

namespace kivo::platform::linux_desktop {

class DirectCalls {
 public:
  // Connects to the message bus at `address` and registers there; null when either fails.
  static std::shared_ptr<DirectCalls> open(const std::string& address);
  ~DirectCalls();
  DirectCalls(const DirectCalls&) = delete;
  DirectCalls& operator=(const DirectCalls&) = delete;

  bool connected() const;
  // The connection's name on the bus.
  std::string unique_name() const;

  // A method call answered as GDBus would answer it: Ok with the reply tuple (of reply_type when
  // one is given), Timeout when no reply came within the deadline, AttributeUnsupported when the
  // object lacks the method, interface or property, CannotComplete for anything else. The
  // parameters, a floating tuple or null, are consumed.
  BusReply call(const std::string& destination, const std::string& path, const char* interface_name,
                const char* method, GVariant* parameters, const GVariantType* reply_type, bool auto_start,
                int timeout_ms);

 private:
  explicit DirectCalls(DBusConnection* connection) : connection_(connection) {}
  void drop_unasked();

  DBusConnection* connection_;
};

}  // namespace kivo::platform::linux_desktop
