/*
 * Simulates the desktop services in memory, so that a test or headless host can drive them and
 * read back what the program asked for. Calls from the program change fields under each object's
 * own mutex, and calls that act on the desktop add a line to the shared CallLog. Simulated user
 * input runs the other way: choose() and press() copy the installed handler under the lock and
 * queue it through the Scheduler. Setters such as set_failure() and set_outcome() fix how later
 * calls answer. A few calls still reach the real system: copy_tree(), pid() and environment
 * lookups without an override.
 */
#include "platform/sim/sim_services.hpp"

#include <unistd.h>

#include <cstdlib>

namespace kivo::platform::sim {
namespace {

// Depth-first search: an item is tested before its children, and its whole submenu before the next
// sibling, so with duplicate ids the first in that order wins. A separator never matches, even
// when its id does. The pointer leads into the given vector, so use it only while the lock is held
// and the menu is unchanged.
MenuItem* find_in(std::vector<MenuItem>& items, std::string_view id) {
  for (auto& item : items) {
    if (item.id == id && item.kind != MenuItem::Kind::Separator) return &item;
    if (auto* inner = find_in(item.children, id)) return inner;
  }
  return nullptr;
}

// Builds log text only, with no quoting: the argument lists {"a b"} and {"a", "b"} read the same
// in the log.
std::string join(const std::string& program, const std::vector<std::string>& args) {
  std::string s = program;
  for (const auto& a : args) s += " " + a;
  return s;
}

}  // namespace

// A second call replaces the menu, icon and tooltip of the first. The unnamed flag for left clicks
// has no effect here.
support::Status<> SimMenus::create_tray(const TrayIcon& icon, std::string_view tooltip, std::vector<MenuItem> menu,
                                        bool) {
  std::lock_guard<std::mutex> g(mutex_);
  tray_ = std::move(menu);
  tray_icon_ = icon;
  tray_created_ = true;
  tray_tooltip_ = std::string(tooltip);
  log_.record("tray.create " + std::string(tooltip));
  return support::Done{};
}

std::optional<TrayIcon> SimMenus::tray_icon() const {
  std::lock_guard<std::mutex> g(mutex_);
  if (!tray_created_) return std::nullopt;
  return tray_icon_;
}

// Searches the tray menu only; an id that exists just in the last popup gives the error. The item
// is edited in place, so tray_menu() and find_item() show the new label, and a failed call logs
// nothing.
support::Status<> SimMenus::set_item_text(std::string_view id, std::string_view label) {
  std::lock_guard<std::mutex> g(mutex_);
  MenuItem* item = find_in(tray_, id);
  if (!item) return support::fail("menu item not found");
  item->label = std::string(label);
  log_.record("menu.set_text " + std::string(id) + " " + std::string(label));
  return support::Done{};
}

support::Status<> SimMenus::set_item_checked(std::string_view id, bool checked) {
  std::lock_guard<std::mutex> g(mutex_);
  MenuItem* item = find_in(tray_, id);
  if (!item) return support::fail("menu item not found");
  item->checked = checked;
  log_.record("menu.set_checked " + std::string(id) + (checked ? " true" : " false"));
  return support::Done{};
}

// Needs create_tray() first, which is also what sets the initial tooltip.
support::Status<> SimMenus::set_tray_tooltip(std::string_view tooltip) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!tray_created_) return support::fail("no tray");
  tray_tooltip_ = std::string(tooltip);
  log_.record("tray.tooltip " + std::string(tooltip));
  return support::Done{};
}

std::string SimMenus::tray_tooltip() const {
  std::lock_guard<std::mutex> g(mutex_);
  return tray_tooltip_;
}

// Returns at once without a selection. The menu is kept so that last_popup() and find_item() can
// inspect it; the pick itself comes later through choose().
support::Status<> SimMenus::popup_context_menu(std::string_view label, std::vector<MenuItem> menu) {
  std::lock_guard<std::mutex> g(mutex_);
  last_popup_ = std::move(menu);
  log_.record("menu.popup " + std::string(label));
  return support::Done{};
}

void SimMenus::set_menu_event_handler(std::function<void(const std::string& id)> handler) {
  std::lock_guard<std::mutex> g(mutex_);
  handler_ = std::move(handler);
}

// Needs both a created tray and a host. Losing the host keeps the tray's contents, so the tray
// shows again as soon as the host is back.
bool SimMenus::tray_shown() const {
  std::lock_guard<std::mutex> g(mutex_);
  return tray_created_ && tray_host_;
}

void SimMenus::set_tray_host(bool present) {
  std::lock_guard<std::mutex> g(mutex_);
  tray_host_ = present;
}

std::vector<MenuItem> SimMenus::last_popup() const {
  std::lock_guard<std::mutex> g(mutex_);
  return last_popup_;
}

// The id is not looked up in any menu, so an unknown one is delivered too. Without a handler the
// pick is dropped.
void SimMenus::choose(const std::string& id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> g(mutex_);
    handler = handler_;
  }
  // Queued after mutex_ is released, because a handler usually calls back into this object and the
  // mutex is not recursive. The job owns copies of the handler and id, so replacing the handler
  // later does not affect picks already queued.
  if (handler) scheduler_.run_on_main([handler, id] { handler(id); });
}

// Looks in the tray first, then in the last popup, so the tray's item wins when both use the id.
// The casts only satisfy find_in(), which takes a mutable vector; nothing is changed and the
// caller gets a copy.
std::optional<MenuItem> SimMenus::find_item(std::string_view id) const {
  std::lock_guard<std::mutex> g(mutex_);
  auto& items = const_cast<std::vector<MenuItem>&>(tray_);
  if (MenuItem* item = find_in(items, id)) return *item;
  if (MenuItem* item = find_in(const_cast<std::vector<MenuItem>&>(last_popup_), id)) return *item;
  return std::nullopt;
}

std::vector<MenuItem> SimMenus::tray_menu() const {
  std::lock_guard<std::mutex> g(mutex_);
  return tray_;
}

void SimShortcuts::unregister_all() {
  std::lock_guard<std::mutex> g(mutex_);
  registered_.clear();
  log_.record("shortcut.unregister_all");
}

// Both checks come before any change, so a refused shortcut leaves the list and the log as they
// were. A combination that is both taken and registered reports the "in use" error.
support::Status<> SimShortcuts::register_shortcut(const Accelerator& accelerator) {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& t : taken_)
    if (t == accelerator) return support::fail("shortcut " + accelerator.to_string() + " is already in use");
  for (const auto& r : registered_)
    if (r == accelerator) return support::fail("shortcut " + accelerator.to_string() + " is already registered");
  registered_.push_back(accelerator);
  log_.record("shortcut.register " + accelerator.to_string());
  return support::Done{};
}

void SimShortcuts::set_handler(std::function<void(const Accelerator&, ShortcutState)> handler) {
  std::lock_guard<std::mutex> g(mutex_);
  handler_ = std::move(handler);
}

// Erasing first keeps at most one entry per combination, so one call with false frees it however
// often it was marked. Shortcuts already registered stay registered; only later registrations are
// refused.
void SimShortcuts::set_taken(const Accelerator& accelerator, bool taken) {
  std::lock_guard<std::mutex> g(mutex_);
  std::erase(taken_, accelerator);
  if (taken) taken_.push_back(accelerator);
}

std::vector<Accelerator> SimShortcuts::registered() const {
  std::lock_guard<std::mutex> g(mutex_);
  return registered_;
}

// The result tells whether the combination is registered, not whether anyone heard it: with no
// handler set it is still true. Presses and releases are not paired; the caller sends each state
// itself.
bool SimShortcuts::press(const Accelerator& accelerator, ShortcutState state) {
  std::function<void(const Accelerator&, ShortcutState)> handler;
  {
    std::lock_guard<std::mutex> g(mutex_);
    bool found = false;
    for (const auto& r : registered_) found = found || r == accelerator;
    if (!found) return false;
    handler = handler_;
  }
  if (handler) scheduler_.run_on_main([handler, accelerator, state] { handler(accelerator, state); });
  return true;
}

support::Result<bool> SimLaunchAtLogin::is_enabled() {
  std::lock_guard<std::mutex> g(mutex_);
  if (failure_) return support::fail(*failure_);
  return enabled_;
}

support::Status<> SimLaunchAtLogin::enable() {
  std::lock_guard<std::mutex> g(mutex_);
  if (failure_) return support::fail(*failure_);
  enabled_ = true;
  log_.record("login_item.enable --autostart");
  return support::Done{};
}

support::Status<> SimLaunchAtLogin::disable() {
  std::lock_guard<std::mutex> g(mutex_);
  if (failure_) return support::fail(*failure_);
  enabled_ = false;
  log_.record("login_item.disable");
  return support::Done{};
}

// While an error is set, is_enabled(), enable() and disable() all fail with this text and leave
// enabled_ alone. Passing nullopt clears it, and the earlier setting can be read again.
void SimLaunchAtLogin::set_failure(std::optional<std::string> error) {
  std::lock_guard<std::mutex> g(mutex_);
  failure_ = std::move(error);
}

support::Status<> SimLauncher::open_url(std::string_view url, bool https_only) {
  if (https_only && url.rfind("https://", 0) != 0) return support::fail("only https addresses may be opened");
  log_.record("open_url " + std::string(url));
  return support::Done{};
}

// Starts no process. The outcome is looked up by program alone, so the same answer comes back
// whatever the arguments are; those appear only in the log.
support::Result<ProcessOutcome> SimLauncher::run_and_wait(const std::string& program, const std::vector<std::string>& args) {
  log_.record("run " + join(program, args));
  std::lock_guard<std::mutex> g(mutex_);
  auto it = outcomes_.find(program);
  return it == outcomes_.end() ? ProcessOutcome{0, {}} : it->second;
}

support::Status<> SimLauncher::spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  log_.record("spawn " + join(program, args));
  return support::Done{};
}

support::Status<> SimLauncher::copy_tree(const std::string& from, const std::string& to) {
  // Logged before the copy, so the line is there even when the real copy fails.
  log_.record("copy_tree " + from + " " + to);
  return Launcher::copy_tree(from, to);
}

void SimLauncher::clear_quarantine(const std::string& path) { log_.record("clear_quarantine " + path); }

void SimLauncher::set_outcome(const std::string& program, ProcessOutcome outcome) {
  std::lock_guard<std::mutex> g(mutex_);
  outcomes_[program] = std::move(outcome);
}

// Has three answers to tell apart: a failure when the keychain is unavailable, a success holding
// nullopt when there is no such entry, and a success holding the secret.
support::Result<std::optional<std::string>> SimKeychain::get(std::string_view service, std::string_view account) {
  std::lock_guard<std::mutex> g(mutex_);
  if (unavailable_) return support::fail("keychain unavailable");
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

// Overwrites an existing entry. The log line names the service and account but leaves the secret
// out.
support::Status<> SimKeychain::set(std::string_view service, std::string_view account, std::string_view secret) {
  std::lock_guard<std::mutex> g(mutex_);
  if (unavailable_) return support::fail("keychain unavailable");
  items_[{std::string(service), std::string(account)}] = std::string(secret);
  log_.record("keychain.set " + std::string(service) + " " + std::string(account));
  return support::Done{};
}

// Removing an entry that does not exist succeeds and is logged as well.
support::Status<> SimKeychain::remove(std::string_view service, std::string_view account) {
  std::lock_guard<std::mutex> g(mutex_);
  if (unavailable_) return support::fail("keychain unavailable");
  items_.erase({std::string(service), std::string(account)});
  log_.record("keychain.delete " + std::string(service) + " " + std::string(account));
  return support::Done{};
}

void SimKeychain::set_unavailable(bool unavailable) {
  std::lock_guard<std::mutex> g(mutex_);
  unavailable_ = unavailable;
}

SimProcess::SimProcess(std::vector<std::string> args, CallLog& log) : args_(std::move(args)), log_(log) {}

int SimProcess::pid() const { return static_cast<int>(::getpid()); }

// An override wins over the real environment, and an override of nullopt makes the variable look
// unset even when the real one exists.
std::optional<std::string> SimProcess::env(std::string_view name) const {
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = env_overrides_.find(name);
    if (it != env_overrides_.end()) return it->second;
  }
  // getenv needs a terminated string, which a string_view does not promise, hence the temporary.
  // The result points into the environment, not into the temporary, so it may be used on the next
  // lines.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// Does not end the process itself, so code after the call may keep running. The first status is
// the one kept, while the handler gets each one: exit(1) then exit(0) leaves exit_status() at 1
// and calls the handler with 1 and then 0. The handler runs on the calling thread, outside the
// lock, so it can call exit_status().
void SimProcess::exit(int status) {
  std::function<void(int)> handler;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!exit_status_) exit_status_ = status;
    handler = exit_handler_;
  }
  log_.record("process.exit " + std::to_string(status));
  if (handler) handler(status);
}

// Passing nullopt hides the variable; it does not drop the override and bring the real value back.
void SimProcess::set_env(std::string name, std::optional<std::string> value) {
  std::lock_guard<std::mutex> g(mutex_);
  env_overrides_[std::move(name)] = std::move(value);
}

std::optional<int> SimProcess::exit_status() const {
  std::lock_guard<std::mutex> g(mutex_);
  return exit_status_;
}

void SimProcess::set_exit_handler(std::function<void(int)> handler) {
  std::lock_guard<std::mutex> g(mutex_);
  exit_handler_ = std::move(handler);
}

}  // namespace kivo::platform::sim
