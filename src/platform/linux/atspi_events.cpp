#include "platform/linux/atspi_events.hpp"

#include <set>
#include <string_view>

#include "platform/linux/atspi_nodes.hpp"
#include "platform/linux/atspi_vocabulary.hpp"

namespace kivo::platform::linux_desktop {

struct AtspiObservers::Subscription {
  int pid = 0;
  std::string bus_name;
  Accessibility::ObserverCallback callback;
  std::mutex mutex;
  std::set<AxNotification> wanted;

  // A bounds change stands for both a move and a resize.
  std::optional<AxNotification> accepted(AxNotification n) {
    std::lock_guard<std::mutex> lock(mutex);
    if (wanted.count(n)) return n;
    if (n == AxNotification::Moved && wanted.count(AxNotification::Resized)) return AxNotification::Resized;
    return std::nullopt;
  }
};

namespace {

constexpr std::string_view kEventPrefix = "org.a11y.atspi.Event.";

void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface_name,
               const gchar* member, GVariant* parameters, gpointer data) {
  auto& sub = **static_cast<std::shared_ptr<AtspiObservers::Subscription>*>(data);
  if (!interface_name || !member || !path || std::string_view(interface_name).substr(0, kEventPrefix.size()) != kEventPrefix)
    return;
  std::string_view detail;
  std::int32_t detail1 = 0;
  if (parameters && g_variant_n_children(parameters) >= 2) {
    GVariant* first = g_variant_get_child_value(parameters, 0);
    GVariant* second = g_variant_get_child_value(parameters, 1);
    if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) detail = g_variant_get_string(first, nullptr);
    if (g_variant_is_of_type(second, G_VARIANT_TYPE_INT32)) detail1 = g_variant_get_int32(second);
    auto n = ax_notification_of(interface_name, member, detail, detail1);
    g_variant_unref(first);
    g_variant_unref(second);
    if (!n) return;
    auto accepted = sub.accepted(*n);
    if (!accepted || !sub.callback) return;
    AxElement element = std::make_shared<AtspiElement>(sender ? sender : sub.bus_name, path);
    sub.callback(*accepted, element);
  }
}

void free_subscription(gpointer data) { delete static_cast<std::shared_ptr<AtspiObservers::Subscription>*>(data); }

}  // namespace

AtspiObservers::AtspiObservers(AtspiBus& bus) : bus_(bus), context_(g_main_context_new()) {}

AtspiObservers::~AtspiObservers() {
  for (auto& [id, entry] : observers_) {
    if (entry.id) g_dbus_connection_signal_unsubscribe(entry.connection, entry.id);
    g_object_unref(entry.connection);
  }
  observers_.clear();
  // Lets the unsubscribed handlers' data go.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_unref(context_);
}

namespace {

template <std::size_t N>
bool tell_registry(AtspiBus& bus, const char* method, const std::array<std::string_view, N>& events) {
  bool all = true;
  for (auto event : events) {
    const std::string name(event);
    all = bus.send(kAtspiRegistryName, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", method,
                   g_variant_new("(s)", name.c_str())) &&
          all;
  }
  return all;
}

}  // namespace

void AtspiObservers::register_events() {
  events_registered_ = tell_registry(bus_, "RegisterEvent", kActivationEvents);
  // A new connection is a new listener to the registry: what an earlier one registered went with it.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observed_registered_ = false;
  }
  follow_observers();
}

// Never with mutex_ held: a message may have to connect first, and a new connection registers again.
bool AtspiObservers::follow_observers() {
  bool want = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    want = !observers_.empty();
    if (want == observed_registered_) return false;
    observed_registered_ = want;
  }
  if (!tell_registry(bus_, want ? "RegisterEvent" : "DeregisterEvent", kObservedEvents) && want) {
    std::lock_guard<std::mutex> lock(mutex_);
    observed_registered_ = false;  // asked again with the next observer
    return false;
  }
  return want;
}

// Toolkits send only the events someone registered, and the bus routes a signal only after the
// match rule asking for it: both go out without an answer. The registry tells the applications
// of a registration before it answers a later request, and an application handles its messages in
// order, so once both have answered a request sent after them, an event is no longer lost to a
// registration on its way (a change made at once after the observer was added).
void AtspiObservers::settle(const std::string& bus_name, bool registered) {
  if (registered)
    (void)bus_.call_in_order(kAtspiRegistryName, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                             "GetRegisteredEvents", nullptr, kReadyDeadline);
  (void)bus_.call_in_order(bus_name, "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), kReadyDeadline);
}

void AtspiObservers::rebind_later() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (observers_.empty()) return;
  unbound_ = true;
  rebind_pacer_.allow_now();
}

guint AtspiObservers::subscribe(GDBusConnection* connection, const std::shared_ptr<Subscription>& sub) {
  g_main_context_push_thread_default(context_);
  guint id = g_dbus_connection_signal_subscribe(connection, sub->bus_name.c_str(), nullptr, nullptr, nullptr, nullptr,
                                                G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                new std::shared_ptr<Subscription>(sub), free_subscription);
  g_main_context_pop_thread_default(context_);
  return id;
}

std::optional<int> AtspiObservers::create(int pid, const std::string& bus_name, Accessibility::ObserverCallback callback) {
  ConnectionRef connection = bus_.connection();
  if (!connection || bus_name.empty()) return std::nullopt;
  if (!events_registered_) register_events();
  int observer = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto sub = std::make_shared<Subscription>();
    sub->pid = pid;
    sub->bus_name = bus_name;
    sub->callback = std::move(callback);
    guint id = subscribe(connection.get(), sub);
    if (id == 0) return std::nullopt;
    observer = next_id_++;
    observers_[observer] = Entry{std::move(sub), id, connection.release()};
  }
  settle(bus_name, follow_observers());
  return observer;
}

void AtspiObservers::set_bus_name_source(std::function<std::string(int pid)> bus_name_of) {
  std::lock_guard<std::mutex> lock(mutex_);
  bus_name_of_ = std::move(bus_name_of);
}

void AtspiObservers::rebind() {
  ConnectionRef held = bus_.connection();
  if (!held) return;
  GDBusConnection* connection = held.get();
  std::map<int, int> stale;  // observer -> pid
  std::function<std::string(int)> bus_name_of;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [observer, entry] : observers_)
      if (entry.connection != connection || entry.id == 0) stale[observer] = entry.subscription->pid;
    bus_name_of = bus_name_of_;
  }
  if (!bus_name_of) return;
  // The applications' names are asked without the lock: each is a request with a deadline.
  std::map<int, std::string> names;
  for (auto [observer, pid] : stale) names[observer] = bus_name_of(pid);
  std::lock_guard<std::mutex> lock(mutex_);
  bool all_bound = true;
  for (auto& [observer, name] : names) {
    auto it = observers_.find(observer);
    if (it == observers_.end() || (it->second.connection == connection && it->second.id != 0)) continue;
    Entry& entry = it->second;
    if (entry.id) g_dbus_connection_signal_unsubscribe(entry.connection, entry.id);
    g_object_unref(entry.connection);
    entry.connection = G_DBUS_CONNECTION(g_object_ref(connection));
    entry.id = 0;
    // Not found now (gone, or too slow to answer): tried again from a later slice.
    if (name.empty()) {
      all_bound = false;
      continue;
    }
    // A fresh subscription: the old one's data may still be read by a signal being dispatched.
    auto sub = std::make_shared<Subscription>();
    sub->pid = entry.subscription->pid;
    sub->bus_name = name;
    sub->callback = entry.subscription->callback;
    {
      std::lock_guard<std::mutex> wanted_lock(entry.subscription->mutex);
      sub->wanted = entry.subscription->wanted;
      entry.subscription->wanted.clear();
    }
    entry.subscription = std::move(sub);
    entry.id = subscribe(connection, entry.subscription);
    all_bound = all_bound && entry.id != 0;
  }
  if (all_bound)
    rebind_pacer_.succeeded();
  else
    rebind_pacer_.failed(std::chrono::steady_clock::now());
  unbound_ = !all_bound;
}

bool AtspiObservers::add(int observer, const std::string& bus_name, AxNotification notification) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = observers_.find(observer);
  if (it == observers_.end() || it->second.subscription->bus_name != bus_name) return false;
  std::lock_guard<std::mutex> wanted_lock(it->second.subscription->mutex);
  it->second.subscription->wanted.insert(notification);
  return true;
}

void AtspiObservers::remove(int observer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = observers_.find(observer);
    if (it == observers_.end()) return;
    {
      // Signals already queued on the context must not reach the callback any more.
      std::lock_guard<std::mutex> wanted_lock(it->second.subscription->mutex);
      it->second.subscription->wanted.clear();
    }
    if (it->second.id) g_dbus_connection_signal_unsubscribe(it->second.connection, it->second.id);
    g_object_unref(it->second.connection);
    observers_.erase(it);
  }
  follow_observers();
}

void AtspiObservers::run_slice(std::chrono::milliseconds slice) {
  bool retry = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    retry = unbound_ && rebind_pacer_.due(std::chrono::steady_clock::now());
  }
  if (retry) rebind();
  // One dispatch (a signal or the slice's end) and back: the caller checks its own state between.
  GSource* timeout = g_timeout_source_new(static_cast<guint>(slice.count() > 0 ? slice.count() : 1));
  g_source_set_callback(timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(timeout, context_);
  g_main_context_iteration(context_, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);
}

}  // namespace kivo::platform::linux_desktop
