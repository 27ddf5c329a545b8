#pragma once
// Observers: an application's AT-SPI event signals turned into notifications. Signals are
// delivered on a private main context that run_loop_slice iterates, so the observer's thread and
// never the GTK main loop runs the callbacks.
#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/atspi_bus.hpp"

namespace kivo::platform::linux_desktop {

class AtspiObservers {
 public:
  explicit AtspiObservers(AtspiBus& bus);
  ~AtspiObservers();
  AtspiObservers(const AtspiObservers&) = delete;
  AtspiObservers& operator=(const AtspiObservers&) = delete;

  // Returns once the observer's events can reach it (or after kReadyDeadline): a change the
  // caller makes after it is not lost to a registration still on its way.
  std::optional<int> create(int pid, const std::string& bus_name, Accessibility::ObserverCallback callback);
  static constexpr std::chrono::milliseconds kReadyDeadline{3000};
  bool add(int observer, const std::string& bus_name, AxNotification notification);
  void remove(int observer);
  void run_slice(std::chrono::milliseconds slice);
  // Tells the registry which events toolkits should send, without waiting for its answer. Some
  // toolkits also keep part of their state (a window's "active") only while someone listens, so
  // window activation is registered on every new connection; the events observers need only
  // while there is one (the first observer registers them, the last one gone takes them back).
  void register_events();
  // After a new connection: the next slice rebinds (below), on the observer's own thread.
  void rebind_later();
  // Where an application's bus name comes from (its process id), for rebind.
  void set_bus_name_source(std::function<std::string(int pid)> bus_name_of);
  // After a new connection: moves every observer made on an earlier one onto it, under the name
  // its application now has there (the bus may have restarted and the applications with it). An
  // application not found at once is looked for again from later slices, after a growing pause.
  void rebind();

  struct Subscription;

 private:
  guint subscribe(GDBusConnection* connection, const std::shared_ptr<Subscription>& sub);

  AtspiBus& bus_;
  GMainContext* context_;
  std::mutex mutex_;
  std::atomic<bool> events_registered_{false};
  bool observed_registered_ = false;  // under mutex_
  // The observers' events registered exactly while there are observers. True when this call
  // registered them.
  bool follow_observers();
  // Waits until the registry and the application have handled what was sent before.
  void settle(const std::string& bus_name, bool registered);
  int next_id_ = 1;
  struct Entry {
    std::shared_ptr<Subscription> subscription;
    guint id = 0;
    GDBusConnection* connection = nullptr;
  };
  std::map<int, Entry> observers_;
  std::function<std::string(int pid)> bus_name_of_;
  bool unbound_ = false;  // some observer waits for its application's name
  RetryPacer rebind_pacer_;
};

}  // namespace kivo::platform::linux_desktop
