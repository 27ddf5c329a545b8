#pragma once
// Simulated menus, global shortcuts, login item, launcher, keychain and process.
#include <map>
#include <mutex>
#include <set>

#include "platform/keychain.hpp"
#include "platform/scheduler.hpp"
#include "platform/services.hpp"
#include "platform/shortcuts.hpp"
#include "platform/sim/sim_log.hpp"
#include "platform/tray.hpp"

namespace kivo::platform::sim {

class SimMenus final : public Menus {
 public:
  SimMenus(Scheduler& scheduler, CallLog& log) : scheduler_(scheduler), log_(log) {}
  support::Status<> create_tray(const TrayIcon& icon, std::string_view tooltip, std::vector<MenuItem> menu,
                                bool menu_on_left_click) override;
  support::Status<> set_item_text(std::string_view id, std::string_view label) override;
  support::Status<> set_item_checked(std::string_view id, bool checked) override;
  support::Status<> set_tray_tooltip(std::string_view tooltip) override;
  support::Status<> popup_context_menu(std::string_view label, std::vector<MenuItem> menu) override;
  void set_menu_event_handler(std::function<void(const std::string& id)> handler) override;
  bool tray_shown() const override;

  // A tray host starts or stops on the desktop (there is one at first).
  void set_tray_host(bool present);
  std::vector<MenuItem> last_popup() const;
  // The user picks an item (delivered on the main thread).
  void choose(const std::string& id);
  std::optional<MenuItem> find_item(std::string_view id) const;
  std::vector<MenuItem> tray_menu() const;
  std::string tray_tooltip() const;
  // The picture the tray was created with; nothing before it exists.
  std::optional<TrayIcon> tray_icon() const;

 private:
  Scheduler& scheduler_;
  CallLog& log_;
  mutable std::mutex mutex_;
  std::vector<MenuItem> tray_;
  std::vector<MenuItem> last_popup_;
  bool tray_created_ = false;
  bool tray_host_ = true;
  std::string tray_tooltip_;
  TrayIcon tray_icon_;
  std::function<void(const std::string&)> handler_;
};

class SimShortcuts final : public GlobalShortcuts {
 public:
  SimShortcuts(Scheduler& scheduler, CallLog& log) : scheduler_(scheduler), log_(log) {}
  void unregister_all() override;
  support::Status<> register_shortcut(const Accelerator& accelerator) override;
  void set_handler(std::function<void(const Accelerator&, ShortcutState)> handler) override;

  // Combinations another application holds: registering them fails.
  void set_taken(const Accelerator& accelerator, bool taken);
  std::vector<Accelerator> registered() const;
  // The user presses a registered combination (delivered on the main thread); false if not registered.
  bool press(const Accelerator& accelerator, ShortcutState state = ShortcutState::Pressed);

 private:
  Scheduler& scheduler_;
  CallLog& log_;
  mutable std::mutex mutex_;
  std::vector<Accelerator> registered_;
  std::vector<Accelerator> taken_;
  std::function<void(const Accelerator&, ShortcutState)> handler_;
};

class SimLaunchAtLogin final : public LaunchAtLogin {
 public:
  explicit SimLaunchAtLogin(CallLog& log) : log_(log) {}
  support::Result<bool> is_enabled() override;
  support::Status<> enable() override;
  support::Status<> disable() override;
  void set_failure(std::optional<std::string> error);

 private:
  CallLog& log_;
  std::mutex mutex_;
  bool enabled_ = false;
  std::optional<std::string> failure_;
};

class SimLauncher final : public Launcher {
 public:
  explicit SimLauncher(CallLog& log) : log_(log) {}
  support::Status<> open_url(std::string_view url, bool https_only) override;
  support::Result<ProcessOutcome> run_and_wait(const std::string& program, const std::vector<std::string>& args) override;
  support::Status<> spawn_detached(const std::string& program, const std::vector<std::string>& args) override;
  // Logged, then done for real (the files are real even on the simulated desktop).
  support::Status<> copy_tree(const std::string& from, const std::string& to) override;
  void clear_quarantine(const std::string& path) override;
  // The outcome every run_and_wait of `program` answers with (exit 0 by default).
  void set_outcome(const std::string& program, ProcessOutcome outcome);

 private:
  CallLog& log_;
  std::mutex mutex_;
  std::map<std::string, ProcessOutcome> outcomes_;
};

class SimKeychain final : public Keychain {
 public:
  explicit SimKeychain(CallLog& log) : log_(log) {}
  support::Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
  support::Status<> set(std::string_view service, std::string_view account, std::string_view secret) override;
  support::Status<> remove(std::string_view service, std::string_view account) override;
  void set_unavailable(bool unavailable);

 private:
  CallLog& log_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  bool unavailable_ = false;
};

class SimProcess final : public Process {
 public:
  SimProcess(std::vector<std::string> args, CallLog& log);
  int pid() const override;
  const std::vector<std::string>& arguments() const override { return args_; }
  std::optional<std::string> env(std::string_view name) const override;
  // Records the request; the owner decides what exiting means (the headless host stops serving).
  void exit(int status) override;
  void set_env(std::string name, std::optional<std::string> value);
  std::optional<int> exit_status() const;
  void set_exit_handler(std::function<void(int)> handler);

 private:
  std::vector<std::string> args_;
  CallLog& log_;
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>, std::less<>> env_overrides_;
  std::optional<int> exit_status_;
  std::function<void(int)> exit_handler_;
};

}  // namespace kivo::platform::sim
