#pragma once
// The session's accessibility bus: the connection, calls with a deadline, and the memory of
// applications that stopped answering. Every call is a blocking D-Bus request made on the
// calling thread (on a connection of the bus's own that the calling thread reads and writes
// itself, or through GDBus's worker where that connection is missing), so no call needs or holds
// the GTK main loop. An application that let a call run out its deadline is skipped (answers "cannot
// complete" at once) for a pause that starts short and doubles while it keeps running out its
// deadlines, so a frozen application costs one deadline per pause instead of one per request,
// and a single slow answer on a busy machine costs only a short gap.
#include <gio/gio.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/accessibility.hpp"
#include "platform/linux/atspi_lasting.hpp"

namespace kivo::platform::linux_desktop {

// An owned GVariant reference.
class Variant {
 public:
  Variant() = default;
  explicit Variant(GVariant* v) : v_(v) {}  // takes a (sunk) reference
  ~Variant() {
    if (v_) g_variant_unref(v_);
  }
  Variant(Variant&& o) noexcept : v_(o.v_) { o.v_ = nullptr; }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      if (v_) g_variant_unref(v_);
      v_ = o.v_;
      o.v_ = nullptr;
    }
    return *this;
  }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  GVariant* get() const { return v_; }
  explicit operator bool() const { return v_ != nullptr; }

 private:
  GVariant* v_ = nullptr;
};

// Paces attempts at something that failed: after each failure the next attempt waits twice as
// long as the last pause, from kFirstPause up to kLongestPause; a success starts over.
class RetryPacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kFirstPause{250};
  static constexpr std::chrono::milliseconds kLongestPause{4000};

  bool due(TimePoint now) const { return now >= next_; }
  void failed(TimePoint now) {
    pause_ = pause_.count() == 0 ? kFirstPause : std::min(pause_ * 2, kLongestPause);
    next_ = now + pause_;
  }
  void succeeded() {
    pause_ = std::chrono::milliseconds{0};
    next_ = TimePoint{};
  }
  // An attempt's outcome; whether it succeeded.
  bool settle(bool ok, TimePoint now) {
    if (ok)
      succeeded();
    else
      failed(now);
    return ok;
  }
  // The next attempt may come at once (the user asked); the pause keeps growing if it fails.
  void allow_now() { next_ = TimePoint{}; }
  // A success that stands for a while: the next attempt waits `d` (the failure pause starts over).
  void hold(TimePoint now, std::chrono::milliseconds d) {
    pause_ = std::chrono::milliseconds{0};
    next_ = now + d;
  }
  std::chrono::milliseconds pause() const { return pause_; }

 private:
  std::chrono::milliseconds pause_{0};
  TimePoint next_{};
};

// A held reference to a connection: a caller keeps it usable even when another thread drops the
// bus's own reference because the connection closed.
struct ConnectionUnref {
  void operator()(GDBusConnection* c) const { g_object_unref(c); }
};
using ConnectionRef = std::unique_ptr<GDBusConnection, ConnectionUnref>;

struct BusReply {
  AxError error = AxError::Ok;
  Variant value;  // the reply tuple
};

// The accessibility bus's address from the session bus (starting its launcher if need be);
// nullopt when it cannot be had.
std::optional<std::string> accessibility_bus_address();
// A new GDBus connection to the accessibility bus; null when it cannot be made.
GDBusConnection* connect_to_accessibility_bus();

class DirectCalls;

inline constexpr const char* kAtspiRegistryName = "org.a11y.atspi.Registry";

class AtspiBus {
 public:
  static constexpr std::chrono::milliseconds kStatusHold{1000};
  // Makes a new connection to the accessibility bus (a reference the bus then owns), or null.
  using Connector = std::function<GDBusConnection*()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // One reading of the desktop's "IsEnabled": an answer, no answer in time, or nobody to ask.
  struct StatusReading {
    enum class Kind { Answered, TimedOut, Missing } kind = Kind::Missing;
    bool enabled = false;
  };
  using StatusSource = std::function<StatusReading(std::chrono::milliseconds deadline)>;
  // Makes the connection that calls are made on without GDBus, or null.
  using DirectConnector = std::function<std::shared_ptr<DirectCalls>()>;

  // The default connector asks the session bus for the accessibility bus's address, and calls are
  // then made on a connection of their own to that address; with a connector given they are made
  // on the GDBus connection unless a direct connector is given too. The default status source asks
  // the session bus's "org.a11y.Bus".
  explicit AtspiBus(Connector connector = {}, Clock clock = {}, StatusSource status = {},
                    DirectConnector direct = {});
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  // The connection, made on first use and again after it closed; null when the session has no
  // accessibility bus, while the pause after a failed attempt runs, or while another thread is
  // connecting.
  ConnectionRef connection();
  // Runs after every new connection (outside the bus's locks), e.g. to tell the registry which
  // events to send.
  void set_on_connected(std::function<void()> hook);
  // The next connection() and status_enabled() try at once instead of waiting out their pause.
  void retry_now();
  std::uint64_t connect_attempts() const { return connect_attempts_.load(std::memory_order_relaxed); }
  // Whether the desktop reports the accessibility bus as enabled ("org.a11y.Status" IsEnabled);
  // nullopt when nobody is there to answer (then asked again only after a pause). A reply that is
  // merely late (a busy machine) is not a "no": the last answer stands until a new one arrives.
  // An answer stands for kStatusHold: every probe asks, and the switch is a desktop setting that
  // changes seldom (retry_now, after the user's own request, asks again at once).
  std::optional<bool> status_enabled(std::chrono::milliseconds deadline);
  // Asks the desktop to enable it (a desktop-wide setting: only ever on the user's request).
  enum class EnableResult { Enabled, NoSessionBus, Refused };
  EnableResult enable_status(std::chrono::milliseconds deadline);

  // A method call; reply_type null accepts any reply. Timeout when the deadline passed (the
  // destination then counts as unresponsive), CannotComplete for any other failure. Within a
  // platform::AxSnapshot of the calling thread a read ("Get...") made before in the same snapshot
  // is answered with its earlier reply; any other method makes the snapshot forget its reads. In a
  // snapshot, what seldom changes (LastingReplies) is answered from earlier snapshots for a while,
  // until the destination lets a call time out.
  BusReply call(const std::string& destination, const std::string& path, const char* interface_name,
                const char* method, GVariant* parameters, const GVariantType* reply_type,
                std::chrono::milliseconds deadline);
  // A method call whose answer nobody waits for (it never blocks); false without a connection.
  bool send(const std::string& destination, const char* path, const char* interface_name, const char* method,
            GVariant* parameters);
  // A method call on the connection send() uses and signals arrive on, its answer awaited up to
  // `deadline`. The bus handles a connection's messages in order, so whatever was sent on it before
  // (a match rule, a registration) has been handled once this is answered. Whether an answer (a
  // reply or an error) came.
  bool call_in_order(const std::string& destination, const char* path, const char* interface_name,
                     const char* method, GVariant* parameters, std::chrono::milliseconds deadline);
  // A property through org.freedesktop.DBus.Properties.Get; the value unboxed.
  BusReply property(const std::string& destination, const std::string& path, const char* interface_name,
                    const char* name, std::chrono::milliseconds deadline);
  // The process behind a bus name, asked of the bus itself (never of the application).
  std::optional<int> pid_of(const std::string& bus_name);
  // Requests sent to applications so far (for measurements).
  std::uint64_t requests_sent() const { return requests_.load(std::memory_order_relaxed); }
  // The connection calls are made on without GDBus: made with the first call that finds none, and
  // again (after a pause that grows while it fails) once it has closed; null meanwhile.
  std::shared_ptr<DirectCalls> direct_connection();

 private:
  BusReply request(GDBusConnection* bus, const std::string& destination, const std::string& path,
                   const char* interface_name, const char* method, GVariant* parameters,
                   const GVariantType* reply_type, std::chrono::milliseconds deadline);
  bool unresponsive(const std::string& destination);
  void mark_unresponsive(const std::string& destination);

  std::chrono::steady_clock::time_point now() const;

  Connector connector_;
  Clock clock_;
  StatusSource status_source_;
  std::optional<bool> last_status_;
  std::function<void()> on_connected_;
  std::mutex mutex_;
  std::mutex connect_mutex_;  // held while one thread connects
  GDBusConnection* connection_ = nullptr;
  RetryPacer connect_pacer_;
  RetryPacer status_pacer_;
  std::atomic<std::uint64_t> connect_attempts_{0};
  std::string address_;  // where the default connector last found the bus
  DirectConnector direct_connector_;
  std::shared_ptr<DirectCalls> direct_;
  RetryPacer direct_pacer_;
  std::mutex direct_connect_mutex_;  // held while one thread makes the direct connection
  void answered(const std::string& destination);

  std::unordered_map<std::string, RetryPacer> unresponsive_;  // destination -> its pause
  std::unordered_map<std::string, int> pids_;
  LastingReplies lasting_;  // what seldom changes, kept across snapshots
  std::atomic<std::uint64_t> requests_{0};
};

}  // namespace kivo::platform::linux_desktop
