#include "platform/linux/atspi_direct.hpp"

#include <dbus/dbus.h>

#include <string_view>

namespace kivo::platform::linux_desktop {
namespace {

struct LibdbusError {
  DBusError e;
  LibdbusError() { dbus_error_init(&e); }
  ~LibdbusError() { dbus_error_free(&e); }
};

// Several threads ask (the probe thread, the magic optimizer's workers): libdbus must know first.
bool threads_ready() {
  static const bool ready = dbus_threads_init_default() != FALSE;
  return ready;
}

// The names GDBus turns into the errors the readers tell apart. A reply that did not come within
// the deadline and one the bus gave up on (the application went away meanwhile) are alike here.
AxError error_named(std::string_view name) {
  if (name == DBUS_ERROR_NO_REPLY) return AxError::Timeout;
  if (name == DBUS_ERROR_UNKNOWN_METHOD || name == DBUS_ERROR_UNKNOWN_INTERFACE ||
      name == DBUS_ERROR_UNKNOWN_PROPERTY || name == DBUS_ERROR_NOT_SUPPORTED)
    return AxError::AttributeUnsupported;
  return AxError::CannotComplete;
}

// The request as libdbus sends it, serialised by GDBus (one encoder of GVariant for both paths);
// null for names or parameters no bus would take.
DBusMessage* request_of(const std::string& destination, const std::string& path, const char* interface_name,
                        const char* method, GVariant* parameters, bool auto_start) {
  if (!g_dbus_is_name(destination.c_str()) || !g_variant_is_object_path(path.c_str()) || !interface_name ||
      !g_dbus_is_interface_name(interface_name) || !method || !g_dbus_is_member_name(method))
    return nullptr;
  if (parameters && !g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE)) return nullptr;
  GDBusMessage* message = g_dbus_message_new_method_call(destination.c_str(), path.c_str(), interface_name, method);
  if (parameters) g_dbus_message_set_body(message, parameters);
  if (!auto_start) g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
  // A serial only for the encoder and the parser; the copy below leaves it to the connection.
  g_dbus_message_set_serial(message, 1);
  gsize size = 0;
  guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
  g_object_unref(message);
  if (!blob) return nullptr;
  LibdbusError error;
  DBusMessage* parsed = dbus_message_demarshal(reinterpret_cast<const char*>(blob), static_cast<int>(size), &error.e);
  g_free(blob);
  if (!parsed) return nullptr;
  DBusMessage* fresh = dbus_message_copy(parsed);
  dbus_message_unref(parsed);
  return fresh;
}

// The reply's body as GDBus gives it (an empty tuple for no body); empty when it does not parse.
Variant body_of(DBusMessage* reply) {
  char* bytes = nullptr;
  int size = 0;
  if (!dbus_message_marshal(reply, &bytes, &size)) return {};
  GDBusMessage* message = g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(bytes), static_cast<gsize>(size),
                                                       G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
  dbus_free(bytes);
  if (!message) return {};
  GVariant* body = g_dbus_message_get_body(message);
  Variant out(body ? g_variant_ref(body) : g_variant_ref_sink(g_variant_new("()")));
  g_object_unref(message);
  return out;
}

}  // namespace

std::shared_ptr<DirectCalls> DirectCalls::open(const std::string& address) {
  if (address.empty() || !threads_ready()) return nullptr;
  LibdbusError error;
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error.e);
  if (!connection) return nullptr;
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  if (!dbus_bus_register(connection, &error.e)) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return nullptr;
  }
  return std::shared_ptr<DirectCalls>(new DirectCalls(connection));
}

DirectCalls::~DirectCalls() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

bool DirectCalls::connected() const { return dbus_connection_get_is_connected(connection_) != FALSE; }

std::string DirectCalls::unique_name() const {
  const char* name = dbus_bus_get_unique_name(connection_);
  return name ? name : "";
}

// Nobody dispatches this connection: what arrives unasked (the bus's greeting, a stray signal or
// call) would pile up.
void DirectCalls::drop_unasked() {
  while (DBusMessage* message = dbus_connection_pop_message(connection_)) dbus_message_unref(message);
}

BusReply DirectCalls::call(const std::string& destination, const std::string& path, const char* interface_name,
                           const char* method, GVariant* parameters, const GVariantType* reply_type, bool auto_start,
                           int timeout_ms) {
  if (parameters) g_variant_ref_sink(parameters);
  Variant owned_parameters(parameters);
  DBusMessage* request = request_of(destination, path, interface_name, method, parameters, auto_start);
  if (!request) return {AxError::CannotComplete, {}};
  LibdbusError error;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, request, timeout_ms, &error.e);
  dbus_message_unref(request);
  drop_unasked();
  if (!reply) return {dbus_error_is_set(&error.e) ? error_named(error.e.name) : AxError::CannotComplete, {}};
  Variant body = body_of(reply);
  dbus_message_unref(reply);
  if (!body || (reply_type && !g_variant_is_of_type(body.get(), reply_type))) return {AxError::CannotComplete, {}};
  return {AxError::Ok, std::move(body)};
}

}  // namespace kivo::platform::linux_desktop
