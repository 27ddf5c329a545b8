#pragma once
// Whether the session is locked, where the desktop says so: the screensaver service's
// "ActiveChanged" on the session bus and the session's LockedHint at logind on the system bus.
// Either bus or service may be absent; the session then counts as unlocked. Signals are taken only
// from the services' own names. Main thread: the answers arrive on the main loop.
#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace kivo::platform::linux_desktop {

class ScreenLockWatch {
 public:
  // Watches the session's own buses.
  explicit ScreenLockWatch(std::function<void(bool locked)> on_change);
  // Watches the given connections (either may be null), for tests on a bus of their own.
  ScreenLockWatch(std::function<void(bool locked)> on_change, GDBusConnection* session, GDBusConnection* system);
  ~ScreenLockWatch();
  ScreenLockWatch(const ScreenLockWatch&) = delete;
  ScreenLockWatch& operator=(const ScreenLockWatch&) = delete;

  // The bus answers, on the main loop.
  void set_screensaver_active(bool active);
  void set_locked_hint(bool locked);
  void watch_session(GDBusConnection* bus);  // takes the reference
  void watch_logind(GDBusConnection* bus);   // takes the reference
  void watch_logind_session(const std::string& path);
  void read_locked_hint();

 private:
  void report();

  std::function<void(bool)> on_change_;
  GCancellable* cancel_;
  GDBusConnection* session_ = nullptr;
  GDBusConnection* system_ = nullptr;
  unsigned session_signal_ = 0;
  unsigned system_signal_ = 0;
  std::string session_path_;
  bool screensaver_ = false;
  bool locked_hint_ = false;
  bool reported_ = false;
};

}  // namespace kivo::platform::linux_desktop
