/*
 * Carries requests to the accessibility objects of other applications and turns each outcome into
 * an AxError. call() is the main path: it takes the shared connection, checks the destination,
 * looks among the thread's snapshot replies and the lasting ones, and only then sends, over the
 * direct connection if there is one and through GDBus otherwise. Connections are made on demand by
 * one thread at a time, with pacers spacing out the attempts. mutex_ guards the connections,
 * pacers and remembered names, and is released before anything that waits for a bus.
 */
#include "platform/linux/atspi_bus.hpp"

#include <string_view>

#include "platform/linux/atspi_direct.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr std::chrono::milliseconds kConnectDeadline{500};
// A map that reaches this size is emptied as a whole; what is lost is learned again at the cost of
// further requests.
constexpr std::size_t kMaxRememberedNames = 512;
// Once this many replies are kept, a snapshot takes no new ones but goes on serving those it has.
constexpr std::size_t kMaxSnapshotReplies = 512;

// The replies of the reads made in the thread's current snapshot (platform::AxSnapshot).
struct SnapshotMemo {
  struct Reply {
    AxError error = AxError::Ok;
    // Holds one reference, which forget() gives back. A Reply does not release it by itself, so it
    // must not be dropped from the map in any other way.
    GVariant* value = nullptr;
  };
  // 0 stands for no snapshot, as call() uses the memo only when the current snapshot is not 0.
  std::uint64_t snapshot = 0;
  std::unordered_map<std::string, Reply> replies;

  void forget() {
    for (auto& [key, reply] : replies)
      if (reply.value) g_variant_unref(reply.value);
    replies.clear();
  }
  ~SnapshotMemo() { forget(); }
};
// One memo for each thread, so it needs no lock; its destructor releases the replies when the
// thread ends.
thread_local SnapshotMemo snapshot_memo;

// Goes by the name alone: "GetChildren" is a read, "GrabFocus" is not. A reading method with
// another prefix is treated as a write and empties the memo, which costs repeated requests but
// never gives a stale answer.
bool is_read(const char* method) { return std::string_view(method).substr(0, 3) == "Get"; }

// Everything that can change a reply goes into the key, the bus object's address included, because
// one thread may use several AtspiBus objects. The line feeds keep neighbouring parts apart, so
// that "ab" with "c" differs from "a" with "bc".
std::string memo_key(const void* bus, const std::string& destination, const std::string& path,
                     const char* interface_name, const char* method, GVariant* parameters,
                     const GVariantType* reply_type) {
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(bus));
  for (std::string_view part : {std::string_view(destination), std::string_view(path), std::string_view(interface_name),
                                std::string_view(method)}) {
    key += '\n';
    key += part;
  }
  key += '\n';
  // A GVariantType is not NUL-terminated, so its length has to be passed along.
  if (reply_type) key.append(g_variant_type_peek_string(reply_type), g_variant_type_get_string_length(reply_type));
  if (parameters) {
    // Printing with type annotations keeps equal numbers of different types apart: an int32 prints
    // as 5, a uint32 as uint32 5.
    gchar* printed = g_variant_print(parameters, TRUE);
    key += '\n';
    key += printed;
    g_free(printed);
  }
  return key;
}

struct ErrorGuard {
  GError* error = nullptr;
  ~ErrorGuard() {
    if (error) g_error_free(error);
  }
};

// GDBus reads -1 as its own default timeout, so a deadline that has run out becomes 1 ms instead
// of a much longer wait.
int deadline_ms(std::chrono::milliseconds deadline) {
  auto ms = deadline.count();
  if (ms < 1) return 1;
  if (ms > 60000) return 60000;
  return static_cast<int>(ms);
}

// The connection is shared within the process, but the caller owns the reference it gets and has
// to release it.
GDBusConnection* session_bus() {
  ErrorGuard e;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
}

// Gives the caller a reference of its own, so a connection in use stays valid when connection()
// drops the shared one after finding it closed.
ConnectionRef held(GDBusConnection* c) { return ConnectionRef(G_DBUS_CONNECTION(g_object_ref(c))); }

// Asks without starting the service, so that merely looking does not bring it up. Timeouts are
// kept apart from other failures because status_enabled() then keeps its last answer, while a
// missing service makes it forget that answer.
AtspiBus::StatusReading read_accessibility_status(std::chrono::milliseconds deadline) {
  using Kind = AtspiBus::StatusReading::Kind;
  GDBusConnection* session = session_bus();
  if (!session) return {Kind::Missing, false};
  ErrorGuard e;
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      deadline_ms(deadline), nullptr, &e.error);
  g_object_unref(session);
  if (!reply)
    return {e.error && g_error_matches(e.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? Kind::TimedOut : Kind::Missing,
            false};
  AtspiBus::StatusReading reading{Kind::Missing, false};
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  // The property comes wrapped in a variant; anything other than a boolean inside leaves the
  // reading at Missing.
  if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN))
    reading = {Kind::Answered, g_variant_get_boolean(inner) != FALSE};
  if (inner) g_variant_unref(inner);
  g_variant_unref(reply);
  return reading;
}

}  // namespace

// Unlike the status question, this call may start the service. No session bus, a failed call and
// an empty address all come back as nullopt.
std::optional<std::string> accessibility_bus_address() {
  GDBusConnection* session = session_bus();
  if (!session) return std::nullopt;
  ErrorGuard e;
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                deadline_ms(kConnectDeadline), nullptr, &e.error);
  g_object_unref(session);
  if (!reply) return std::nullopt;
  const gchar* address = nullptr;
  // The "&s" form lends a pointer into the reply, so the text has to be copied before the reply is
  // released.
  g_variant_get(reply, "(&s)", &address);
  std::string found = address ? address : "";
  g_variant_unref(reply);
  if (found.empty()) return std::nullopt;
  return found;
}

namespace {

GDBusConnection* connect_at(const std::string& address) {
  ErrorGuard e;
  // The message bus flag makes GDBus introduce itself to the bus and receive a unique name, which
  // it needs before it can call other peers. A failure is reported only as null; the error text is
  // dropped.
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e.error);
}

}  // namespace

GDBusConnection* connect_to_accessibility_bus() {
  auto address = accessibility_bus_address();
  return address ? connect_at(*address) : nullptr;
}

AtspiBus::AtspiBus(Connector connector, Clock clock, StatusSource status, DirectConnector direct)
    : connector_(std::move(connector)),
      clock_(std::move(clock)),
      status_source_(status ? std::move(status) : StatusSource(read_accessibility_status)),
      direct_connector_(std::move(direct)) {
  // The built-in direct connector needs address_, which only the built-in connector below fills
  // in. With a connector from outside, the direct one stays as passed, and if that is empty every
  // request goes through GDBus.
  if (connector_) return;
  connector_ = [this]() -> GDBusConnection* {
    auto address = accessibility_bus_address();
    if (!address) return nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      address_ = *address;
    }
    return connect_at(*address);
  };
  if (direct_connector_) return;
  // Opens a second connection to the address the first one used. The address is copied out so that
  // the lock is not held while opening.
  direct_connector_ = [this] {
    std::string address;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      address = address_;
    }
    return DirectCalls::open(address);
  };
}

AtspiBus::~AtspiBus() {
  if (connection_) g_object_unref(connection_);
}

std::chrono::steady_clock::time_point AtspiBus::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void AtspiBus::set_on_connected(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_connected_ = std::move(hook);
}

// Makes the next status question and connection attempt due at once, after a failure as well as
// while a good status answer is still held.
void AtspiBus::retry_now() {
  std::lock_guard<std::mutex> lock(mutex_);
  connect_pacer_.allow_now();
  status_pacer_.allow_now();
}

// Returns a reference of the caller's own, or null while the bus is missing, a pause is running or
// another thread is connecting. Callers must treat null as a passing state and ask again later.
ConnectionRef AtspiBus::connection() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_ && !g_dbus_connection_is_closed(connection_)) return held(connection_);
    if (connection_) {
      // The bus went away: what was known of its applications went with it.
      g_object_unref(connection_);
      connection_ = nullptr;
      direct_.reset();
      unresponsive_.clear();
      pids_.clear();
    }
    if (!connect_pacer_.due(now())) return nullptr;
  }
  // One thread connects; the others answer at once instead of queueing behind its deadline.
  std::unique_lock<std::mutex> connecting(connect_mutex_, std::try_to_lock);
  if (!connecting) return nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Between the two locks another thread may have connected, or failed and started a pause, so
    // both checks are repeated before connecting.
    if (connection_) return held(connection_);
    if (!connect_pacer_.due(now())) return nullptr;
  }
  connect_attempts_.fetch_add(1, std::memory_order_relaxed);
  GDBusConnection* fresh = connector_();
  // Losing the accessibility bus must not end the process, even if the connector returned a
  // connection with exit-on-close set, as those from g_bus_get_sync have.
  if (fresh) g_dbus_connection_set_exit_on_close(fresh, FALSE);
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connect_pacer_.settle(fresh != nullptr, now())) return nullptr;
    connection_ = fresh;
    hook = on_connected_;
  }
  // The hook runs with neither lock held because it may come back to connection(): locking mutex_
  // again on the same thread would deadlock, and trying connect_mutex_ again there is undefined.
  connecting.unlock();
  if (hook) hook();
  std::lock_guard<std::mutex> lock(mutex_);
  // Read afresh, since the connection may have been found closed and dropped while the hook ran.
  return connection_ ? held(connection_) : nullptr;
}

std::optional<bool> AtspiBus::status_enabled(std::chrono::milliseconds deadline) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Between questions the last answer is repeated; it is empty if there has been none or the
    // service was missing.
    if (!status_pacer_.due(now())) return last_status_;
  }
  const StatusReading reading = status_source_(deadline);
  std::lock_guard<std::mutex> lock(mutex_);
  switch (reading.kind) {
    case StatusReading::Kind::Answered:
      status_pacer_.hold(now(), kStatusHold);
      last_status_ = reading.enabled;
      break;
    case StatusReading::Kind::TimedOut:
      // Silence does not show that the setting changed, so the last answer stays in force while
      // the next question is put off.
      status_pacer_.failed(now());
      break;
    case StatusReading::Kind::Missing:
      status_pacer_.failed(now());
      last_status_.reset();
      break;
  }
  return last_status_;
}

AtspiBus::EnableResult AtspiBus::enable_status(std::chrono::milliseconds deadline) {
  GDBusConnection* session = session_bus();
  if (!session) return EnableResult::NoSessionBus;
  ErrorGuard e;
  // Starting the bus launcher here is fine: it is what enabling means.
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, deadline_ms(deadline), nullptr, &e.error);
  g_object_unref(session);
  // A timeout counts as a refusal too. Enabled, in turn, says only that the service took the
  // value; whether the bus can be reached is for the caller to check.
  if (!reply) return EnableResult::Refused;
  g_variant_unref(reply);
  return EnableResult::Enabled;
}

// True only during the pause after a timeout. The entry outlives the pause until the application
// answers, so another timeout is reported to the same pacer and not to a new one.
bool AtspiBus::unresponsive(const std::string& destination) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = unresponsive_.find(destination);
  return it != unresponsive_.end() && !it->second.due(now());
}

void AtspiBus::mark_unresponsive(const std::string& destination) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unresponsive_.size() >= kMaxRememberedNames) unresponsive_.clear();
  unresponsive_[destination].failed(now());
}

void AtspiBus::answered(const std::string& destination) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!unresponsive_.empty()) unresponsive_.erase(destination);
}

BusReply AtspiBus::call(const std::string& destination, const std::string& path, const char* interface_name,
                        const char* method, GVariant* parameters, const GVariantType* reply_type,
                        std::chrono::milliseconds deadline) {
  // A floating parameter tuple must be consumed on every path.
  if (parameters) g_variant_ref_sink(parameters);
  Variant owned_parameters(parameters);
  ConnectionRef bus = connection();
  // Names come from other applications' replies: one no bus would take is not sent.
  if (!bus || !g_dbus_is_name(destination.c_str()) || !g_variant_is_object_path(path.c_str()))
    return {AxError::CannotComplete, {}};
  // During its pause a silent application is turned down at once, so a hung program does not cost
  // a full deadline on each request. An active AxInsist asks it all the same.
  if (!AxInsist::active() && unresponsive(destination)) return {AxError::CannotComplete, {}};
  std::string key;
  bool lasting = false;
  // Without a current snapshot the key stays empty and lasting stays false, so remember() below
  // stores nothing.
  if (const std::uint64_t snapshot = AxSnapshot::current()) {
    SnapshotMemo& memo = snapshot_memo;
    // The memo outlives the snapshot that filled it; the first request of a new one clears out the
    // old replies.
    if (memo.snapshot != snapshot) {
      memo.forget();
      memo.snapshot = snapshot;
    }
    if (!is_read(method)) {
      // A write may change whatever was read before, so all of the snapshot's replies go, those of
      // other applications included.
      memo.forget();
    } else {
      key = memo_key(this, destination, path, interface_name, method, parameters, reply_type);
      // The error is kept with the value, so an attribute the element does not have is not asked
      // for twice in one snapshot.
      if (auto it = memo.replies.find(key); it != memo.replies.end())
        return {it->second.error, Variant(it->second.value ? g_variant_ref(it->second.value) : nullptr)};
      lasting = LastingReplies::lasting(interface_name, method, parameters);
      if (lasting)
        if (auto kept = lasting_.find(key, now())) return {kept->error, Variant(kept->value)};
    }
  }
  // What a read got is kept for the snapshot: an answer, or that the element has no such thing.
  auto remember = [&](const BusReply& r) -> BusReply {
    SnapshotMemo& memo = snapshot_memo;
    if (!key.empty() && memo.replies.size() < kMaxSnapshotReplies)
      memo.replies.emplace(key, SnapshotMemo::Reply{r.error, r.value ? g_variant_ref(r.value.get()) : nullptr});
    if (lasting) lasting_.keep(key, destination, r.error, r.value.get(), now());
    return {r.error, Variant(r.value ? g_variant_ref(r.value.get()) : nullptr)};
  };
  requests_.fetch_add(1, std::memory_order_relaxed);
  BusReply r = request(bus.get(), destination, path, interface_name, method, parameters, reply_type, deadline);
  switch (r.error) {
    case AxError::Ok:
      answered(destination);
      return remember(r);
    case AxError::Timeout:
      mark_unresponsive(destination);
      // What was kept for longer goes too, so the application is asked afresh once it answers
      // again.
      lasting_.forget(destination);
      return r;
    case AxError::AttributeUnsupported:
      // An object without the interface (a button asked for its text) does not have the attribute.
      return remember(r);
    default:
      // A chain often has a read that fails (a property the toolkit refuses): what lasts stays.
      return r;
  }
}

BusReply AtspiBus::request(GDBusConnection* bus, const std::string& destination, const std::string& path,
                           const char* interface_name, const char* method, GVariant* parameters,
                           const GVariantType* reply_type, std::chrono::milliseconds deadline) {
  // The registry is the accessibility bus's own service and may be started on demand;
  // applications never are.
  const bool auto_start = destination == kAtspiRegistryName;
  // GDBus carries the request only when there is no direct connection at the moment. A request
  // that failed on the direct one is not sent again through GDBus, as it may already have been
  // carried out.
  if (std::shared_ptr<DirectCalls> direct = direct_connection()) {
    BusReply r = direct->call(destination, path, interface_name, method, parameters ? g_variant_ref(parameters) : nullptr,
                              reply_type, auto_start, deadline_ms(deadline));
    if (r.error != AxError::Ok && !direct->connected()) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Another thread may have put a new connection in place by now; only the broken one is
      // cleared.
      if (direct_ == direct) direct_.reset();
    }
    return r;
  }
  ErrorGuard e;
  const GDBusCallFlags flags = auto_start ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START;
  GVariant* reply = g_dbus_connection_call_sync(bus, destination.c_str(), path.c_str(), interface_name, method,
                                                parameters, reply_type, flags, deadline_ms(deadline), nullptr, &e.error);
  if (reply) return {AxError::Ok, Variant(reply)};
  if (e.error && g_error_matches(e.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return {AxError::Timeout, {}};
  // Here the other side has said that the object lacks the method, interface or property, which
  // call() may remember. The failures below say nothing certain about the object and are not kept.
  if (e.error && (g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                  g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                  g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
                  g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED)))
    return {AxError::AttributeUnsupported, {}};
  return {AxError::CannotComplete, {}};
}

// Follows the steps of connection() with a mutex and a pacer of its own, so trouble with the
// direct connection does not hold up the GDBus one.
std::shared_ptr<DirectCalls> AtspiBus::direct_connection() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (direct_ && direct_->connected()) return direct_;
    direct_.reset();
    if (!direct_connector_ || !direct_pacer_.due(now())) return nullptr;
  }
  // One thread connects; the others go through GDBus meanwhile.
  std::unique_lock<std::mutex> connecting(direct_connect_mutex_, std::try_to_lock);
  if (!connecting) return nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread may have finished connecting after the first check.
    if (direct_) return direct_;
  }
  std::shared_ptr<DirectCalls> fresh = direct_connector_();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!direct_pacer_.settle(fresh != nullptr, now())) return nullptr;
  direct_ = fresh;
  return direct_;
}

bool AtspiBus::send(const std::string& destination, const char* path, const char* interface_name, const char* method,
                    GVariant* parameters) {
  if (parameters) g_variant_ref_sink(parameters);
  Variant owned_parameters(parameters);
  ConnectionRef bus = connection();
  if (!bus) return false;
  // Without a callback the message asks for no reply and the call returns at once.
  g_dbus_connection_call(bus.get(), destination.c_str(), path, interface_name, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // True means only that the message was handed to GDBus, not that it was delivered or accepted.
  return true;
}

// Uses the GDBus connection and never the direct one, because messages keep their order only
// within one connection. Waiting for the reply ensures that this call has been dealt with before
// the caller goes on.
bool AtspiBus::call_in_order(const std::string& destination, const char* path, const char* interface_name,
                             const char* method, GVariant* parameters, std::chrono::milliseconds deadline) {
  if (parameters) g_variant_ref_sink(parameters);
  Variant owned_parameters(parameters);
  ConnectionRef bus = connection();
  if (!bus || !g_dbus_is_name(destination.c_str())) return false;
  const GDBusCallFlags flags =
      destination == kAtspiRegistryName ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START;
  ErrorGuard e;
  Variant reply(g_dbus_connection_call_sync(bus.get(), destination.c_str(), path, interface_name, method, parameters,
                                            nullptr, flags, deadline_ms(deadline), nullptr, &e.error));
  // An error sent back over the bus counts as success, since it shows that the call was dealt
  // with. A local failure such as a timeout gives false.
  return reply || (e.error && g_dbus_error_is_remote_error(e.error));
}

BusReply AtspiBus::property(const std::string& destination, const std::string& path, const char* interface_name,
                            const char* name, std::chrono::milliseconds deadline) {
  BusReply r = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface_name, name), G_VARIANT_TYPE("(v)"), deadline);
  if (r.error != AxError::Ok) return r;
  GVariant* inner = nullptr;
  // Unwrapping yields a new reference to the inner value, so it stays valid after the surrounding
  // reply is released.
  g_variant_get(r.value.get(), "(v)", &inner);
  return {AxError::Ok, Variant(inner)};
}

std::optional<int> AtspiBus::pid_of(const std::string& bus_name) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is not kept during the request below, so two threads may ask about the same name;
    // both then store the same pid.
    if (auto it = pids_.find(bus_name); it != pids_.end()) return it->second;
  }
  ConnectionRef bus = connection();
  if (!bus) return std::nullopt;
  ErrorGuard e;
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", bus_name.c_str()), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 250, nullptr, &e.error);
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  // 0 is not a usable process id, and a value above INT32_MAX would turn negative in the int that
  // is returned.
  if (pid == 0 || pid > static_cast<guint32>(INT32_MAX)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  // Unique bus names are never reused, so a remembered pid stays right.
  if (pids_.size() >= kMaxRememberedNames) pids_.clear();
  pids_[bus_name] = static_cast<int>(pid);
  return static_cast<int>(pid);
}

}  // namespace kivo::platform::linux_desktop
