#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility.hpp"
#include "platform/linux/atspi_bus.hpp"
#include "platform/linux/atspi_direct.hpp"
#include "platform/linux/atspi_events.hpp"
#include "platform/linux/atspi_vocabulary.hpp"
#include "private_bus.hpp"

namespace desk = kivo::platform::linux_desktop;
using namespace std::chrono_literals;
using kivo::platform::AxError;
using Clock = std::chrono::steady_clock;

namespace {

// Two ends of a private D-Bus connection over a socket pair: a bus without a daemon.
struct PeerPair {
  GDBusConnection* client = nullptr;
  GDBusConnection* server = nullptr;
  ~PeerPair() {
    if (server) g_object_unref(server);
  }
};

GDBusConnection* connect_end(int fd, const gchar* guid, GDBusConnectionFlags flags) {
  GSocket* socket = g_socket_new_from_fd(fd, nullptr);
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  GDBusConnection* c = g_dbus_connection_new_sync(G_IO_STREAM(stream), guid, flags, nullptr, nullptr, nullptr);
  g_object_unref(stream);
  g_object_unref(socket);
  return c;
}

void make_peer_pair(PeerPair& pair) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  gchar* guid = g_dbus_generate_guid();
  std::thread server([&] { pair.server = connect_end(fds[1], guid, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER); });
  pair.client = connect_end(fds[0], nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT);
  server.join();
  g_free(guid);
  ASSERT_NE(pair.client, nullptr);
  ASSERT_NE(pair.server, nullptr);
}

struct FakeClock {
  Clock::time_point now = Clock::now();
  desk::AtspiBus::Clock fn() {
    return [this] { return now; };
  }
};

}  // namespace

TEST(AtspiRetryPacer, PausesDoubleUpToTheLongestAndStartOverAfterASuccess) {
  desk::RetryPacer pacer;
  const auto t0 = Clock::now();
  EXPECT_TRUE(pacer.due(t0));
  const std::chrono::milliseconds expected[] = {250ms, 500ms, 1000ms, 2000ms, 4000ms, 4000ms};
  auto t = t0;
  for (auto pause : expected) {
    pacer.failed(t);
    EXPECT_EQ(pacer.pause(), pause);
    EXPECT_FALSE(pacer.due(t + pause - 1ms));
    EXPECT_TRUE(pacer.due(t + pause));
    t += pause;
  }
  pacer.succeeded();
  EXPECT_TRUE(pacer.due(t));
  pacer.failed(t);
  EXPECT_EQ(pacer.pause(), 250ms);
  pacer.allow_now();
  EXPECT_TRUE(pacer.due(t));
}

TEST(AtspiBus, AMissingBusIsAskedForOnlyWhenThePauseIsOver) {
  FakeClock clock;
  int attempts = 0;
  desk::AtspiBus bus([&]() -> GDBusConnection* { ++attempts; return nullptr; }, clock.fn());
  for (int i = 0; i < 100; ++i) {
    auto r = bus.call("org.example.App", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetRole",
                      nullptr, nullptr, 50ms);
    ASSERT_EQ(r.error, AxError::CannotComplete);
  }
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(bus.requests_sent(), 0u);
  // 250 ms, then 500 ms, then 1 s.
  const std::pair<std::chrono::milliseconds, int> steps[] = {{249ms, 1}, {1ms, 2}, {499ms, 2}, {1ms, 3}, {999ms, 3}, {1ms, 4}};
  for (auto [advance, total] : steps) {
    clock.now += advance;
    EXPECT_EQ(bus.connection().get(), nullptr);
    EXPECT_EQ(attempts, total) << "after " << advance.count() << " ms more";
  }
  // Asking (enabling the bus) tries again at once.
  bus.retry_now();
  EXPECT_EQ(bus.connection().get(), nullptr);
  EXPECT_EQ(attempts, 5);
}

TEST(AtspiBus, ConnectsWhenTheBusAppearsAndReconnectsAfterItWentAway) {
  FakeClock clock;
  int attempts = 0;
  bool available = false;
  PeerPair first, second;
  make_peer_pair(first);
  make_peer_pair(second);
  GDBusConnection* next[] = {first.client, second.client};
  int handed = 0;
  desk::AtspiBus bus(
      [&]() -> GDBusConnection* {
        ++attempts;
        return available && handed < 2 ? next[handed++] : nullptr;
      },
      clock.fn());
  int connected = 0;
  bus.set_on_connected([&] { ++connected; });

  EXPECT_EQ(bus.connection().get(), nullptr);
  available = true;
  EXPECT_EQ(bus.connection().get(), nullptr) << "still inside the pause";
  clock.now += desk::RetryPacer::kFirstPause;
  EXPECT_EQ(bus.connection().get(), first.client);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(bus.connection().get(), first.client);
  EXPECT_EQ(attempts, 2);

  // The bus goes away: the next request notices and connects again at once, without a pause.
  g_dbus_connection_close_sync(first.server, nullptr, nullptr);
  const auto until = Clock::now() + 5s;
  while (!g_dbus_connection_is_closed(first.client) && Clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(g_dbus_connection_is_closed(first.client));
  EXPECT_EQ(bus.connection().get(), second.client);
  EXPECT_EQ(connected, 2);
  EXPECT_EQ(attempts, 3);
}

TEST(AtspiBus, OtherCallersDoNotWaitBehindAConnectAttempt) {
  // The connector holds on until the other caller has its answer; had that caller queued behind
  // the attempt, the connector would give up after 5 s and say so.
  std::atomic<bool> connecting{false};
  std::promise<void> answered;
  std::future<void> answered_seen = answered.get_future();
  bool other_answered_first = false;
  desk::AtspiBus bus([&]() -> GDBusConnection* {
    connecting = true;
    other_answered_first = answered_seen.wait_for(5s) == std::future_status::ready;
    return nullptr;
  });
  std::thread slow([&] { (void)bus.connection(); });
  while (!connecting) std::this_thread::yield();
  auto r = bus.call("org.example.App", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetRole",
                    nullptr, nullptr, 1000ms);
  answered.set_value();
  slow.join();
  EXPECT_EQ(r.error, AxError::CannotComplete);
  EXPECT_TRUE(other_answered_first);
  EXPECT_EQ(bus.connect_attempts(), 1u);
}

// A late answer about "IsEnabled" is not a "no": a busy machine must not make the magic shortcut
// tell the user to turn on an accessibility bus that is on.
TEST(AtspiBus, TheDesktopsLastAnswerAboutTheBusStandsThroughLateReplies) {
  using Reading = desk::AtspiBus::StatusReading;
  using Kind = Reading::Kind;
  FakeClock clock;
  Reading next;
  int asked = 0;
  desk::AtspiBus bus([]() -> GDBusConnection* { return nullptr; }, clock.fn(),
                     [&](std::chrono::milliseconds) {
                       ++asked;
                       return next;
                     });
  struct Step {
    const char* what;
    std::optional<Reading> reply;  // nullopt: still inside the pause, nobody is asked
    std::chrono::milliseconds wait_before;
    std::optional<bool> expected;
  };
  constexpr auto hold = desk::AtspiBus::kStatusHold;
  const Step steps[] = {
      {"a first reply that is late says nothing", Reading{Kind::TimedOut}, 0ms, std::nullopt},
      {"the pause after it asks nobody", std::nullopt, 1ms, std::nullopt},
      {"the desktop answers yes", Reading{Kind::Answered, true}, desk::RetryPacer::kFirstPause, true},
      {"the answer stands a while without asking", std::nullopt, hold - 1ms, true},
      {"a late reply keeps the yes", Reading{Kind::TimedOut}, 1ms, true},
      {"and so does the pause after it", std::nullopt, 1ms, true},
      {"the bus's service has gone", Reading{Kind::Missing}, desk::RetryPacer::kFirstPause * 2, std::nullopt},
      {"the pause after that knows nothing", std::nullopt, 1ms, std::nullopt},
      {"the desktop answers no", Reading{Kind::Answered, false}, desk::RetryPacer::kFirstPause * 4, false},
      {"a late reply keeps the no", Reading{Kind::TimedOut}, hold, false},
  };
  for (const auto& step : steps) {
    clock.now += step.wait_before;
    const int before = asked;
    if (step.reply) next = *step.reply;
    EXPECT_EQ(bus.status_enabled(250ms), step.expected) << step.what;
    EXPECT_EQ(asked - before, step.reply ? 1 : 0) << step.what;
  }
  // The user's own request asks again at once, held answer or not.
  clock.now += hold;
  next = Reading{Kind::Answered, true};
  EXPECT_EQ(bus.status_enabled(250ms), true);
  next = Reading{Kind::Answered, false};
  EXPECT_EQ(bus.status_enabled(250ms), true) << "held";
  bus.retry_now();
  EXPECT_EQ(bus.status_enabled(250ms), false) << "asked at once";
}

// The other end of a peer pair answering every method call: "Get..." with its number of calls so
// far as a "(u)", anything else with "()".
struct CountingPeer {
  std::atomic<int> calls{0};
  static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    auto* self = static_cast<CountingPeer*>(data);
    const int n = ++self->calls;
    GDBusMessage* reply = std::string(g_dbus_message_get_member(message)) == "Fail"
                              ? g_dbus_message_new_method_error_literal(message, "org.freedesktop.DBus.Error.Failed", "no")
                              : g_dbus_message_new_method_reply(message);
    const bool read = std::string(g_dbus_message_get_member(message)).rfind("Get", 0) == 0;
    if (g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN)
      g_dbus_message_set_body(reply, read ? g_variant_new("(u)", static_cast<guint32>(n)) : g_variant_new("()"));
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    return nullptr;
  }
};

// The peer's count in a reply; nullopt for a failed call, 0 for a reply without a count.
std::optional<guint32> counted(const desk::BusReply& r) {
  if (r.error != AxError::Ok) return std::nullopt;
  guint32 n = 0;
  if (g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE("(u)"))) g_variant_get(r.value.get(), "(u)", &n);
  return n;
}

// One probe asks the other application each thing once: within a snapshot a read made again gets
// its first reply, a write makes the snapshot forget its reads, and outside a snapshot every read asks.
TEST(AtspiBus, ASnapshotAsksEachReadOnceUntilAWrite) {
  PeerPair pair;
  make_peer_pair(pair);
  CountingPeer peer;
  const guint filter = g_dbus_connection_add_filter(pair.server, CountingPeer::filter, &peer, nullptr);
  desk::AtspiBus bus([&]() -> GDBusConnection* { return pair.client; });
  auto call = [&](const char* path, const char* method) -> std::optional<guint32> {
    return counted(bus.call(":1.7", path, "org.a11y.atspi.Accessible", method, nullptr, nullptr, 5000ms));
  };
  struct Step {
    const char* what;
    const char* path;
    const char* method;
    int asked;  // requests the peer saw after the step
    std::optional<guint32> answer;
  };
  auto run = [&](std::initializer_list<Step> steps) {
    for (const auto& step : steps) {
      EXPECT_EQ(call(step.path, step.method), step.answer) << step.what;
      EXPECT_EQ(peer.calls.load(), step.asked) << step.what;
    }
  };
  run({{"outside a snapshot a read asks", "/a", "GetState", 1, 1u}, {"and asks again", "/a", "GetState", 2, 2u}});
  {
    kivo::platform::AxSnapshot snapshot;
    run({{"the first read in a snapshot asks", "/a", "GetState", 3, 3u},
         {"the same read is answered as before", "/a", "GetState", 3, 3u},
         {"another element is asked", "/b", "GetState", 4, 4u},
         {"another method too", "/a", "GetText", 5, 5u},
         {"a write goes out", "/a", "GrabFocus", 6, 0u},
         {"and the reads before it are asked again", "/a", "GetState", 7, 7u}});
  }
  {
    kivo::platform::AxSnapshot next;
    run({{"a new snapshot asks afresh", "/a", "GetState", 8, 8u}});
  }
  run({{"after the snapshot every read asks", "/b", "GetState", 9, 9u}});
  g_dbus_connection_remove_filter(pair.server, filter);
}

// A chain every slow tick asks the same few elements their role and parent: those answers last a
// while across snapshots (a failed read in a chain does not end the while), are asked again once it
// is over, and nothing else lasts.
TEST(AtspiBus, RolesAndParentsLastAcrossSnapshotsForAWhile) {
  PeerPair pair;
  make_peer_pair(pair);
  CountingPeer peer;
  const guint filter = g_dbus_connection_add_filter(pair.server, CountingPeer::filter, &peer, nullptr);
  FakeClock clock;
  desk::AtspiBus bus([&]() -> GDBusConnection* { return pair.client; }, clock.fn());
  auto ask = [&](const char* path, const char* method) -> std::optional<guint32> {
    kivo::platform::AxSnapshot chain;
    GVariant* parameters = nullptr;
    const char* interface_name = "org.a11y.atspi.Accessible";
    if (std::string(method) == "Parent") {
      interface_name = "org.freedesktop.DBus.Properties";
      method = "Get";
      parameters = g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Parent");
    }
    return counted(bus.call(":1.7", path, interface_name, method, parameters, nullptr, 5000ms));
  };
  struct Step {
    const char* what;
    std::chrono::milliseconds later;  // the clock moves on before the step
    const char* path;
    const char* method;
    std::optional<guint32> answer;
    int asked;
  };
  const Step steps[] = {
      {"a role is asked", 0ms, "/a", "GetRole", 1u, 1},
      {"and answered in the next chain as before", 224ms, "/a", "GetRole", 1u, 1},
      {"another element's role is asked", 0ms, "/b", "GetRole", 2u, 2},
      {"a state is asked in every chain", 0ms, "/a", "GetState", 3u, 3},
      {"and again", 224ms, "/a", "GetState", 4u, 4},
      {"a parent lasts too", 0ms, "/a", "Parent", 5u, 5},
      {"", 224ms, "/a", "Parent", 5u, 5},
      {"the role's name too", 0ms, "/a", "GetLocalizedRoleName", 6u, 6},
      {"", 224ms, "/a", "GetLocalizedRoleName", 6u, 6},
      {"once the while is over the role is asked again", desk::LastingReplies::kHold, "/a", "GetRole", 7u, 7},
      {"and the new answer lasts", 0ms, "/a", "GetRole", 7u, 7},
      {"a chain's read fails", 0ms, "/a", "Fail", std::nullopt, 8},
      {"and what lasts stays", 224ms, "/a", "GetRole", 7u, 8},
  };
  for (const Step& step : steps) {
    clock.now += step.later;
    EXPECT_EQ(ask(step.path, step.method), step.answer) << step.what;
    EXPECT_EQ(peer.calls.load(), step.asked) << step.what;
  }
  auto outside = bus.call(":1.7", "/a", "org.a11y.atspi.Accessible", "GetRole", nullptr, nullptr, 5000ms);
  EXPECT_EQ(outside.error, AxError::Ok);
  EXPECT_EQ(peer.calls.load(), 9) << "outside a snapshot every read asks";
  g_dbus_connection_remove_filter(pair.server, filter);
}

// An application on the test's bus: notes who asked, answers "Get..." with the number of calls so
// far as a "(u)", "Unknown" with the error of a method it lacks, and never answers "Hang".
struct AnsweringApp {
  std::mutex mutex;
  std::vector<std::string> senders;
  static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    auto* self = static_cast<AnsweringApp*>(data);
    const std::string member = g_dbus_message_get_member(message);
    guint32 n = 0;
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->senders.push_back(g_dbus_message_get_sender(message));
      n = static_cast<guint32>(self->senders.size());
    }
    GDBusMessage* reply = nullptr;
    if (member.rfind("Get", 0) == 0) {
      reply = g_dbus_message_new_method_reply(message);
      g_dbus_message_set_body(reply, g_variant_new("(u)", n));
    } else if (member == "Unknown") {
      reply = g_dbus_message_new_method_error_literal(message, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    }
    if (reply) {
      g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
      g_object_unref(reply);
    }
    g_object_unref(message);
    return nullptr;
  }
  std::vector<std::string> asked_by() {
    std::lock_guard<std::mutex> lock(mutex);
    return senders;
  }
};

// Each GDBus request hops to GDBus's worker thread and back; the probes' requests go on a
// connection of the bus's own that the calling thread writes and reads, and answer the same.
TEST(AtspiBus, CallsGoOnAConnectionOfTheirOwnAndAnswerAsThroughGDBus) {
  kivo_test::PrivateBus daemon;
  if (!daemon.start()) GTEST_SKIP() << "dbus-daemon is not installed";
  GDBusConnection* app_end = daemon.connect();
  ASSERT_NE(app_end, nullptr);
  const std::string app_name = g_dbus_connection_get_unique_name(app_end);
  AnsweringApp app;
  const guint filter = g_dbus_connection_add_filter(app_end, AnsweringApp::filter, &app, nullptr);
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "on a connection of its own" : "without one, through GDBus");
    FakeClock clock;
    desk::AtspiBus bus([&]() -> GDBusConnection* { return daemon.connect(); }, clock.fn(), {},
                       [&]() -> std::shared_ptr<desk::DirectCalls> {
                         return direct ? desk::DirectCalls::open(daemon.address()) : nullptr;
                       });
    ASSERT_NE(bus.connection().get(), nullptr);
    const std::string gdbus_name = g_dbus_connection_get_unique_name(bus.connection().get());
    const std::size_t before = app.asked_by().size();
    auto call = [&](const char* method, const GVariantType* type, std::chrono::milliseconds deadline = 5000ms) {
      return bus.call(app_name, "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", method, nullptr, type,
                      deadline);
    };
    auto answer = call("GetRole", G_VARIANT_TYPE("(u)"));
    ASSERT_EQ(answer.error, AxError::Ok);
    guint32 n = 0;
    g_variant_get(answer.value.get(), "(u)", &n);
    EXPECT_EQ(n, before + 1);
    EXPECT_EQ(call("GetRole", G_VARIANT_TYPE("(s)")).error, AxError::CannotComplete) << "a reply of another type";
    EXPECT_EQ(call("Unknown", nullptr).error, AxError::AttributeUnsupported);
    EXPECT_EQ(bus.call("not a bus name", "/a", "org.a11y.atspi.Accessible", "GetRole", nullptr, nullptr, 5000ms).error,
              AxError::CannotComplete);
    EXPECT_EQ(call("Hang", nullptr, 50ms).error, AxError::Timeout);
    EXPECT_EQ(call("GetRole", nullptr).error, AxError::CannotComplete) << "an application that hung is left alone a while";
    {
      kivo::platform::AxInsist insist;
      EXPECT_EQ(call("GetRole", nullptr).error, AxError::Ok) << "but a read the user waits on asks it";
    }
    EXPECT_EQ(call("Hang", nullptr, 50ms).error, AxError::Timeout);
    clock.now += desk::RetryPacer::kFirstPause;
    EXPECT_EQ(call("GetRole", nullptr).error, AxError::Ok) << "and asked again after the pause";

    const auto senders = app.asked_by();
    ASSERT_EQ(senders.size(), before + 7);
    const std::string expected = direct ? bus.direct_connection()->unique_name() : gdbus_name;
    EXPECT_NE(direct, expected == gdbus_name);
    for (std::size_t i = before; i < senders.size(); ++i) EXPECT_EQ(senders[i], expected) << "request " << i;
  }
  g_dbus_connection_remove_filter(app_end, filter);
  g_object_unref(app_end);
}

// What the registry is told, in the order it arrives: "RegisterEvent window:activate", ...
struct RegistryLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    auto* self = static_cast<RegistryLog*>(data);
    std::string line = g_dbus_message_get_member(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
      const gchar* event = nullptr;
      g_variant_get(body, "(&s)", &event);
      line += std::string(" ") + event;
    }
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lines.push_back(line);
    g_object_unref(message);
    return nullptr;
  }
  // Everything told before `marker` was sent, once the marker has arrived (one connection keeps
  // its messages in order); the log starts over.
  std::vector<std::string> until(desk::AtspiBus& bus, const char* marker) {
    bus.send(desk::kAtspiRegistryName, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", marker, nullptr);
    const auto deadline = Clock::now() + 10s;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = std::find(lines.begin(), lines.end(), marker);
        if (it != lines.end() || Clock::now() > deadline) {
          std::vector<std::string> before(lines.begin(), it);
          lines.clear();
          return before;
        }
      }
      std::this_thread::sleep_for(2ms);
    }
  }
};

// Every toolkit on the desktop sends each change of its text, bounds and properties once anyone
// registered for it: the observers' events are registered only while an observer watches, window
// activation (which Chromium needs to keep its "active" state) from the connection on. A first
// observer is made only after the registry has handled its registrations.
TEST(AtspiObservers, TheirEventsAreRegisteredOnlyWhileAnObserverWatches) {
  kivo_test::PrivateBus daemon;
  if (!daemon.start()) GTEST_SKIP() << "dbus-daemon is not installed";
  GDBusConnection* registry_end = daemon.connect();
  ASSERT_NE(registry_end, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(registry_end, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", desk::kAtspiRegistryName, 0u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);
  RegistryLog registry;
  const guint filter = g_dbus_connection_add_filter(registry_end, RegistryLog::filter, &registry, nullptr);
  {
    desk::AtspiBus bus([&]() -> GDBusConnection* { return daemon.connect(); });
    desk::AtspiObservers observers(bus);
    bus.set_on_connected([&] { observers.register_events(); });
    ASSERT_NE(bus.connection().get(), nullptr);
    auto told = [](const char* method, auto events) {
      std::vector<std::string> lines;
      for (auto e : events) lines.push_back(std::string(method) + " " + std::string(e));
      return lines;
    };
    auto ignore = [](kivo::platform::AxNotification, const kivo::platform::AxElement&) {};
    EXPECT_EQ(registry.until(bus, "Connected"), told("RegisterEvent", desk::kActivationEvents));
    // The observer is made once the registry answered a request sent after the registrations (this
    // registry never answers: the wait ends at its bound).
    auto first = observers.create(41, ":1.90", ignore);
    ASSERT_TRUE(first.has_value());
    auto registered = told("RegisterEvent", desk::kObservedEvents);
    registered.push_back("GetRegisteredEvents");
    EXPECT_EQ(registry.until(bus, "First"), registered);
    auto second = observers.create(42, ":1.91", ignore);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(registry.until(bus, "Second").empty());
    observers.remove(*first);
    EXPECT_TRUE(registry.until(bus, "OneLeft").empty());
    observers.remove(*second);
    EXPECT_EQ(registry.until(bus, "NoneLeft"), told("DeregisterEvent", desk::kObservedEvents));
  }
  g_dbus_connection_remove_filter(registry_end, filter);
  g_object_unref(registry_end);
}
