#pragma once
// Whether the session has a tray host that can show the indicator: a StatusNotifier watcher on the
// session bus, or an owner of the X tray selection (the indicator's fallback). Followed while the
// program runs, since a panel or an extension may start after it (main thread).
#include <functional>

typedef struct _GDBusConnection GDBusConnection;

namespace kivo::platform::linux_desktop {

class TrayHostWatch {
 public:
  // changed(present) runs on the main thread each time the answer changes.
  explicit TrayHostWatch(std::function<void(bool present)> changed);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  bool present() const { return notifier_host_ || xembed_host_; }
  void set_notifier_host(bool present);
  void recheck_xembed_host();
  int xfixes_event_base() const { return xfixes_event_base_; }
  unsigned long xembed_selection() const { return xembed_selection_; }

 private:
  void report(bool was);

  std::function<void(bool)> changed_;
  unsigned watch_id_ = 0;
  bool notifier_host_ = false;
  bool xembed_host_ = false;
  int xfixes_event_base_ = -1;
  unsigned long xembed_selection_ = 0;
};

}  // namespace kivo::platform::linux_desktop
