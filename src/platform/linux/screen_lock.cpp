/*
 * Follows two independent sources of the lock state over D-Bus and folds them into one callback.
 * Each source starts when its bus connection arrives: the session bus leads straight to the
 * screensaver's signal and a first query, the system bus first to logind for a session path, then
 * to that session's property changes and its LockedHint. The answers end in two setters, each
 * storing its own flag, and report() calls back when the combination of the two changes. The
 * callbacks carry a bare pointer to the watch, so its destructor must cancel and unsubscribe
 * before the object goes.
 */
#include "platform/linux/screen_lock.hpp"

#include <gio/gio.h>

namespace kivo::platform::linux_desktop {
namespace {

constexpr const char* kSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr int kCallTimeoutMs = 5000;

// A reply of the form (b) or (v) holding a boolean.
bool boolean_reply(GVariant* reply, bool* out) {
  if (!reply) return false;
  GVariant* value = nullptr;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
    gboolean b = FALSE;
    g_variant_get(reply, "(b)", &b);
    *out = b;
    return true;
  }
  // Unpacking a "(v)" gives a new reference to the inner value, released below whether or not it
  // holds a boolean. On a false return *out is left as it was.
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) g_variant_get(reply, "(v)", &value);
  const bool ok = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN);
  if (ok) *out = g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  return ok;
}

// Gives the caller a reference to release, or null on any failure. Cancellation is one of those:
// the callback still runs after the watch is destroyed, so the callers must not touch `data` when
// this returns null.
GVariant* finish_call(GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (error) g_error_free(error);  // the service is absent or refused: unlocked as far as it goes
  return reply;
}

void on_saver_active(GObject* source, GAsyncResult* result, gpointer data) {
  GVariant* reply = finish_call(source, result);
  bool active = false;
  if (boolean_reply(reply, &active)) static_cast<ScreenLockWatch*>(data)->set_screensaver_active(active);
  if (reply) g_variant_unref(reply);
}

// The parameters belong to GDBus here and are not released, unlike the replies the call handlers
// finish themselves.
void on_saver_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                     gpointer data) {
  bool active = false;
  if (boolean_reply(params, &active)) static_cast<ScreenLockWatch*>(data)->set_screensaver_active(active);
}

void on_locked_hint(GObject* source, GAsyncResult* result, gpointer data) {
  GVariant* reply = finish_call(source, result);
  bool locked = false;
  if (boolean_reply(reply, &locked)) static_cast<ScreenLockWatch*>(data)->set_locked_hint(locked);
  if (reply) g_variant_unref(reply);
}

void on_session_path(GObject* source, GAsyncResult* result, gpointer data) {
  GVariant* reply = finish_call(source, result);
  if (!reply) return;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) {
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // The path points into the reply, so the reply may be released only after this call, which
    // keeps its own copy.
    static_cast<ScreenLockWatch*>(data)->watch_logind_session(path);
  }
  g_variant_unref(reply);
}

void on_session_properties(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                           gpointer data) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  const gchar* interface = nullptr;
  GVariant* changed = nullptr;
  const gchar** invalidated = nullptr;
  // The interface name and the invalidated strings are borrowed from params, while `changed` is a
  // new reference. Of the invalidated list only the array itself is allocated, hence g_free and
  // not g_strfreev.
  g_variant_get(params, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
  auto* self = static_cast<ScreenLockWatch*>(data);
  // The subscription is for the object's path and not for one interface, so property changes of
  // its other interfaces arrive here too and are passed over.
  if (g_strcmp0(interface, kSessionInterface) == 0) {
    gboolean locked = FALSE;
    // A change may carry the new value, as in {"LockedHint": true}, which is used directly, or
    // merely list the name as invalidated, in which case the value has to be asked for again.
    if (g_variant_lookup(changed, "LockedHint", "b", &locked))
      self->set_locked_hint(locked);
    else if (invalidated && g_strv_contains(invalidated, "LockedHint"))
      self->read_locked_hint();
  }
  g_variant_unref(changed);
  g_free(invalidated);
}

// The step to take is a template argument, so each instance is a plain function GIO can call and
// `data` stays free for the watch. The reference from g_bus_get_finish passes on to that step.
template <class Watch>
void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (error) {
    // Cancelled: the watch is gone. Otherwise no such bus here.
    g_error_free(error);
    return;
  }
  Watch{}(static_cast<ScreenLockWatch*>(data), bus);
}

}  // namespace

// Returns before either bus is known; until the answers come on the main loop, the watch counts as
// unlocked.
ScreenLockWatch::ScreenLockWatch(std::function<void(bool)> on_change)
    : on_change_(std::move(on_change)), cancel_(g_cancellable_new()) {
  struct Session {
    void operator()(ScreenLockWatch* w, GDBusConnection* bus) { w->watch_session(bus); }
  };
  struct System {
    void operator()(ScreenLockWatch* w, GDBusConnection* bus) { w->watch_logind(bus); }
  };
  g_bus_get(G_BUS_TYPE_SESSION, cancel_, on_bus<Session>, this);
  g_bus_get(G_BUS_TYPE_SYSTEM, cancel_, on_bus<System>, this);
}

ScreenLockWatch::ScreenLockWatch(std::function<void(bool)> on_change, GDBusConnection* session, GDBusConnection* system)
    : on_change_(std::move(on_change)), cancel_(g_cancellable_new()) {
  // The watch functions take over a reference, so one is added here and the caller keeps its own.
  if (session) watch_session(G_DBUS_CONNECTION(g_object_ref(session)));
  if (system) watch_logind(G_DBUS_CONNECTION(g_object_ref(system)));
}

ScreenLockWatch::~ScreenLockWatch() {
  // Pending calls then finish with an error instead of a reply, which keeps their handlers away
  // from the destroyed watch.
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (session_) {
    if (session_signal_) g_dbus_connection_signal_unsubscribe(session_, session_signal_);
    g_object_unref(session_);
  }
  if (system_) {
    if (system_signal_) g_dbus_connection_signal_unsubscribe(system_, system_signal_);
    g_object_unref(system_);
  }
}

void ScreenLockWatch::watch_session(GDBusConnection* bus) {
  session_ = bus;
  // Subscribed before the state is asked for, so a change between the two is not missed. The call
  // does not start a screensaver service that is not running.
  session_signal_ = g_dbus_connection_signal_subscribe(bus, kSaverName, kSaverName, "ActiveChanged", nullptr, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, on_saver_signal, this, nullptr);
  g_dbus_connection_call(bus, kSaverName, kSaverPath, kSaverName, "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancel_, on_saver_active, this);
}

void ScreenLockWatch::watch_logind(GDBusConnection* bus) {
  system_ = bus;
  // The caller's own session, or else the user's graphical one.
  g_dbus_connection_call(bus, kLogindName, kLogindPath, "org.freedesktop.login1.Manager", "GetSession",
                         g_variant_new("(s)", "auto"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kCallTimeoutMs, cancel_, on_session_path, this);
}

void ScreenLockWatch::watch_logind_session(const std::string& path) {
  // The first path wins: a second subscription would overwrite the id of the first, which the
  // destructor could then no longer remove.
  if (!system_ || !session_path_.empty() || !g_variant_is_object_path(path.c_str())) return;
  session_path_ = path;
  system_signal_ = g_dbus_connection_signal_subscribe(system_, kLogindName, "org.freedesktop.DBus.Properties",
                                                      "PropertiesChanged", path.c_str(), nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_session_properties, this, nullptr);
  // Asked after subscribing, for the same reason as with the screensaver.
  read_locked_hint();
}

void ScreenLockWatch::read_locked_hint() {
  if (!system_ || session_path_.empty()) return;
  g_dbus_connection_call(system_, kLogindName, session_path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kSessionInterface, "LockedHint"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancel_, on_locked_hint, this);
}

void ScreenLockWatch::set_screensaver_active(bool active) {
  screensaver_ = active;
  report();
}

void ScreenLockWatch::set_locked_hint(bool locked) {
  locked_hint_ = locked;
  report();
}

void ScreenLockWatch::report() {
  // Either source is enough. If the screensaver turns active, then the hint turns true, then the
  // screensaver ends, the callback runs once with true; it runs with false when the hint clears as
  // well. A first answer of "unlocked" calls nothing, since reported_ starts false.
  const bool locked = screensaver_ || locked_hint_;
  if (reported_ == locked) return;
  reported_ = locked;
  if (on_change_) on_change_(locked);
}

}  // namespace kivo::platform::linux_desktop
