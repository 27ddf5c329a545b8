/*
 * Simulates the accessibility service of a desktop with in-memory element trees, one per
 * application, plus a system-wide element that answers for the frontmost application. Attribute
 * reads and writes, settable tests and hit tests share one path: resolve the element, spend
 * simulated time on the clock, then lock and check trust before looking at the tree. One mutex
 * guards the shared state and is released while time passes, so other threads can go on working.
 * Notifications take a separate path: they are queued by post_notification and handed to observers
 * by whichever thread runs run_loop_slice.
 */
#include "platform/sim/sim_accessibility.hpp"

#include <algorithm>

namespace kivo::platform::sim {
namespace {

// Gives null for an empty element and for one of another implementation; callers must test for it
// before use.
const SimAxNode* as_node(const AxElement& e) { return dynamic_cast<const SimAxNode*>(e.get()); }

// Children are tried from last to first, so of two overlapping siblings the one added later wins.
// The descent does not back out of a chosen child, and a child reaching outside its parent's frame
// is not found there. The starting node is returned without testing its own frame, so callers
// compare the result with it to detect a miss.
SimAxNodePtr deepest_at(const SimAxNodePtr& node, LogicalPoint p) {
  for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
    if ((*it)->frame.contains(p.x, p.y)) return deepest_at(*it, p);
  }
  return node;
}

}  // namespace

// The system-wide element is kept outside apps_ and is recognised by pointer comparison, so there
// must be just this one.
SimAccessibility::SimAccessibility(support::Clock& clock) : clock_(clock), system_(std::make_shared<SimAxNode>()) {
  system_->attributes["AXRole"] = std::string("AXSystemWide");
}

// Locks the mutex itself, so it must be called before the caller takes the lock; std::mutex is not
// recursive. The request is counted even when it then times out.
bool SimAccessibility::spend(const SimAxNode* node) {
  std::chrono::milliseconds latency;
  std::chrono::milliseconds timeout;
  {
    std::lock_guard<std::mutex> g(mutex_);
    ++calls_;
    // A request to the system-wide element is charged the latency of the frontmost application, so
    // a hung application in front also stalls system-wide reads. Without one, pid 0 is looked up,
    // which normally ends at the global latency.
    int pid = node == system_.get() ? frontmost_app_.value_or(0) : (node ? node->pid : 0);
    auto it = app_latency_.find(pid);
    latency = it != app_latency_.end() ? it->second : latency_;
    // The element's own time-out comes first, then the system-wide one, then 6000 ms. With 0 on
    // the element and 2000 on the system-wide element, the limit is 2000.
    timeout = node && node->timeout.count() > 0 ? node->timeout
              : system_->timeout.count() > 0    ? system_->timeout
                                                : std::chrono::milliseconds(6000);
  }
  // A caller waits no longer than the time-out: latency 8000 against 6000 sleeps 6000 and fails. A
  // latency equal to the time-out still succeeds.
  if (latency > timeout) {
    clock_.sleep_for(timeout);
    return false;
  }
  if (latency.count() > 0) clock_.sleep_for(latency);
  return true;
}

// Looks up the application by pid, so any node of an application gives the same answer. A pid
// without an application counts as visible, and only a stored boolean true opens a hidden tree.
// The caller must hold the mutex.
bool SimAccessibility::tree_visible(const SimAxNode& node) const {
  auto it = apps_.find(node.pid);
  if (it == apps_.end() || !it->second->needs_manual_accessibility) return true;
  auto flag = it->second->attributes.find("AXManualAccessibility");
  return flag != it->second->attributes.end() && flag->second == AxValue(true);
}

bool SimAccessibility::is_trusted() {
  std::lock_guard<std::mutex> g(mutex_);
  return trusted_;
}

bool SimAccessibility::is_trusted_with_prompt() {
  std::lock_guard<std::mutex> g(mutex_);
  // Counted even when trust is already on; the prompt itself does not change trust.
  ++prompts_;
  return trusted_;
}

AccessRequest SimAccessibility::request_access() {
  std::lock_guard<std::mutex> g(mutex_);
  ++prompts_;
  if (trusted_) return {AccessRequest::Outcome::AlreadyOn, {}, {}};
  // An unset switch and a switch set to false are different cases: the first leaves the decision
  // to the user, the second is a refusal. Neither changes trust.
  if (!desktop_switch_) return {AccessRequest::Outcome::Unavailable, "waiting_for_user", {}};
  if (!*desktop_switch_) return {AccessRequest::Outcome::Unavailable, "refused", {}};
  trusted_ = true;
  AccessRequest turned_on{AccessRequest::Outcome::TurnedOn, {}, {}};
  // With applications 10, 20 and 30 and a restart needed for 20, the list is 10 and 30.
  for (const auto& [pid, node] : apps_)
    if (std::find(need_restart_.begin(), need_restart_.end(), pid) == need_restart_.end())
      turned_on.pids_with_tree.push_back(pid);
  return turned_on;
}

void SimAccessibility::set_desktop_switch(bool available, std::vector<int> need_restart) {
  std::lock_guard<std::mutex> g(mutex_);
  desktop_switch_ = available;
  need_restart_ = std::move(need_restart);
}

// An unknown pid gets a new, bare application element instead of an error.
AxElement SimAccessibility::application(int pid) { return app_node(pid); }
AxElement SimAccessibility::system_wide() { return system_; }

AxResult SimAccessibility::copy_attribute(const AxElement& element, const std::string& attribute) {
  const SimAxNode* node = as_node(element);
  if (!node) return {AxError::Invalid, {}};
  // Time is spent before trust is checked, so an untrusted caller also waits and can get Timeout
  // instead of CannotComplete.
  if (!spend(node)) return {AxError::Timeout, {}};
  std::lock_guard<std::mutex> g(mutex_);
  if (!trusted_) return {AxError::CannotComplete, {}};
  // An injected failure wins over stored and derived values, and over the system-wide answers
  // below.
  if (auto f = node->failures.find(attribute); f != node->failures.end()) return {f->second, {}};
  if (node == system_.get()) {
    // The frontmost pid can outlive its application, because remove_app does not reset it; hence
    // the second test before at().
    if (!frontmost_app_ || !apps_.count(*frontmost_app_)) return {AxError::NoValue, {}};
    const auto& app = apps_.at(*frontmost_app_);
    if (attribute == "AXFocusedApplication") return {AxError::Ok, AxElement(app)};
    if (attribute == "AXFocusedUIElement") {
      auto it = app->attributes.find(attribute);
      if (it == app->attributes.end() || !tree_visible(*app)) return {AxError::NoValue, {}};
      return {AxError::Ok, it->second};
    }
  }
  // Application nodes are created without a parent and add_child sets one, so a missing parent
  // marks an application.
  const bool is_app = node->parent.expired() && node != system_.get();
  // A hidden tree closes just these ways into it; the application still answers others, such as
  // "AXRole".
  if (is_app && !tree_visible(*node) &&
      (attribute == "AXChildren" || attribute == "AXFocusedUIElement" || attribute == "AXFocusedWindow" ||
       attribute == "AXMainWindow" || attribute == "AXWindows"))
    return {AxError::NoValue, {}};
  // Stored attributes come before those derived from the node, so a stored "AXPosition" replaces
  // the position taken from the frame.
  if (auto it = node->attributes.find(attribute); it != node->attributes.end()) return {AxError::Ok, it->second};
  if (attribute == "AXPosition") return {AxError::Ok, LogicalPoint{node->frame.x, node->frame.y}};
  if (attribute == "AXSize") return {AxError::Ok, LogicalSize{node->frame.width, node->frame.height}};
  if (attribute == "AXChildren") {
    // A node without children answers Ok with an empty list, whereas a missing parent below
    // answers NoValue.
    std::vector<AxElement> list(node->children.begin(), node->children.end());
    return {AxError::Ok, list};
  }
  if (attribute == "AXParent") {
    if (auto parent = node->parent.lock()) return {AxError::Ok, AxElement(parent)};
    return {AxError::NoValue, {}};
  }
  if (is_app && attribute == "AXWindows") {
    std::vector<AxElement> list;
    // Looks at direct children only, so a window nested deeper is not listed.
    for (const auto& c : node->children) {
      auto role = c->attributes.find("AXRole");
      if (role != c->attributes.end() && role->second == AxValue(std::string("AXWindow"))) list.push_back(c);
    }
    return {AxError::Ok, list};
  }
  return {AxError::NoValue, {}};
}

AxError SimAccessibility::set_attribute(const AxElement& element, const std::string& attribute, const AxValue& value) {
  // Elements are handed out as const, but the nodes are created non-const in this class, so they
  // may be modified here.
  auto* node = const_cast<SimAxNode*>(as_node(element));
  if (!node) return AxError::Invalid;
  if (!spend(node)) return AxError::Timeout;
  std::lock_guard<std::mutex> g(mutex_);
  if (!trusted_) return AxError::CannotComplete;
  // The switch that reveals a hidden tree can be written without being listed as settable.
  // Otherwise an application that needs it could not be opened by a client.
  const bool manual_switch = attribute == "AXManualAccessibility" && node->needs_manual_accessibility;
  if (!manual_switch && std::find(node->settable.begin(), node->settable.end(), attribute) == node->settable.end())
    return AxError::AttributeUnsupported;
  // The value lands in the attribute map alone: after a write to "AXPosition" reads return the new
  // value, while hit tests go on using the frame.
  node->attributes[attribute] = value;
  writes_.push_back(std::to_string(node->pid) + " " + attribute);
  return AxError::Ok;
}

// False also stands for an invalid element, a time-out or missing trust, so it does not prove that
// the attribute is read-only.
bool SimAccessibility::is_settable(const AxElement& element, const std::string& attribute) {
  const SimAxNode* node = as_node(element);
  if (!node) return false;
  if (!spend(node)) return false;
  std::lock_guard<std::mutex> g(mutex_);
  if (!trusted_) return false;
  return std::find(node->settable.begin(), node->settable.end(), attribute) != node->settable.end();
}

// Searches the frontmost application first and the others in ascending pid order, skipping hidden
// trees. The caller must hold the mutex.
SimAxNodePtr SimAccessibility::hit_test(LogicalPoint p) const {
  std::vector<SimAxNodePtr> order;
  if (frontmost_app_ && apps_.count(*frontmost_app_)) order.push_back(apps_.at(*frontmost_app_));
  for (const auto& [pid, app] : apps_)
    if (!frontmost_app_ || pid != *frontmost_app_) order.push_back(app);
  for (const auto& app : order) {
    if (!tree_visible(*app)) continue;
    auto hit = deepest_at(app, p);
    // Getting the application node itself back means that none of its children contains the point,
    // so the search moves on.
    if (hit != app) return hit;
  }
  return nullptr;
}

AxResult SimAccessibility::element_at(const AxElement& application, LogicalPoint p) {
  const SimAxNode* node = as_node(application);
  if (!node) return {AxError::Invalid, {}};
  if (!spend(node)) return {AxError::Timeout, {}};
  std::lock_guard<std::mutex> g(mutex_);
  if (!trusted_) return {AxError::CannotComplete, {}};
  if (node == system_.get()) {
    auto hit = hit_test(p);
    if (!hit) return {AxError::NoValue, {}};
    return {AxError::Ok, AxElement(hit)};
  }
  // The search starts at the root of the element's application, even when the element passed in
  // lies deeper in the tree.
  auto it = apps_.find(node->pid);
  if (it == apps_.end() || !tree_visible(*it->second)) return {AxError::NoValue, {}};
  auto hit = deepest_at(it->second, p);
  if (hit == it->second) return {AxError::NoValue, {}};
  return {AxError::Ok, AxElement(hit)};
}

// Costs no latency and needs no trust. On the system-wide element it sets the default for elements
// without their own time-out; 0 on an element returns it to that default.
void SimAccessibility::set_messaging_timeout(const AxElement& element, std::chrono::milliseconds timeout) {
  auto* node = const_cast<SimAxNode*>(as_node(element));
  if (!node) return;
  std::lock_guard<std::mutex> g(mutex_);
  node->timeout = timeout;
}

std::optional<int> SimAccessibility::pid_of(const AxElement& element) {
  const SimAxNode* node = as_node(element);
  // The system-wide element belongs to no single application, so it has no pid to report.
  if (!node || node == system_.get()) return std::nullopt;
  return node->pid;
}

// Compares identity, not content. Two empty elements are not the same element.
bool SimAccessibility::same_element(const AxElement& a, const AxElement& b) { return a && a.get() == b.get(); }

std::optional<int> SimAccessibility::create_observer(int pid, ObserverCallback callback) {
  std::lock_guard<std::mutex> g(mutex_);
  // Trust matters at creation; observers that already exist stay registered when trust is
  // withdrawn later.
  if (!trusted_) return std::nullopt;
  int id = next_observer_++;
  observers_[id] = Observer{pid, std::move(callback), {}};
  return id;
}

// The element is ignored: an observer hears the wanted notifications of its whole application.
// Adding the same one twice does not deliver it twice, since delivery only tests for membership.
bool SimAccessibility::add_notification(int observer, const AxElement&, AxNotification notification) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = observers_.find(observer);
  if (it == observers_.end()) return false;
  it->second.wanted.push_back(notification);
  return true;
}

void SimAccessibility::remove_observer(int observer) {
  std::lock_guard<std::mutex> g(mutex_);
  observers_.erase(observer);
}

void SimAccessibility::run_loop_slice(std::chrono::milliseconds slice) {
  // Callbacks are copied here under the lock and run after it is released, so a callback may call
  // back into this object without deadlock.
  std::vector<std::pair<ObserverCallback, std::pair<AxNotification, AxElement>>> due;
  {
    std::unique_lock<std::mutex> g(mutex_);
    // A run loop waits in real time: a manual clock must not be moved by an idle observer thread.
    posted_.wait_for(g, slice, [&] { return !pending_.empty(); });
    // One call drains the queue for all observers, whichever thread makes it. A notification that
    // no observer wants is dropped with the rest.
    for (const auto& [pid, note, element] : pending_)
      for (const auto& [id, obs] : observers_)
        if (obs.pid == pid && std::find(obs.wanted.begin(), obs.wanted.end(), note) != obs.wanted.end())
          due.push_back({obs.callback, {note, element}});
    pending_.clear();
  }
  for (auto& [callback, what] : due) callback(what.first, what.second);
}

void SimAccessibility::set_trusted(bool trusted) {
  std::lock_guard<std::mutex> g(mutex_);
  trusted_ = trusted;
}

// Locks the mutex, so it must not be called with it held; set_focused and set_frontmost_app
// therefore call it before taking their own lock.
SimAxNodePtr SimAccessibility::app_node(int pid) {
  std::lock_guard<std::mutex> g(mutex_);
  auto& node = apps_[pid];
  if (!node) {
    node = std::make_shared<SimAxNode>();
    node->pid = pid;
    node->attributes["AXRole"] = std::string("AXApplication");
  }
  return node;
}

// Frames at all levels share one coordinate space, because a hit test passes the same point down
// unchanged. The new child goes last and so lies above its earlier siblings. The link to the
// parent is weak, which avoids an ownership cycle.
SimAxNodePtr SimAccessibility::add_child(const SimAxNodePtr& parent, std::string role, Rect frame) {
  std::lock_guard<std::mutex> g(mutex_);
  auto child = std::make_shared<SimAxNode>();
  child->pid = parent->pid;
  child->frame = frame;
  child->attributes["AXRole"] = std::move(role);
  child->parent = parent;
  parent->children.push_back(child);
  return child;
}

void SimAccessibility::set_focused(int pid, const SimAxNodePtr& element) {
  auto app = app_node(pid);
  std::lock_guard<std::mutex> g(mutex_);
  if (element)
    app->attributes["AXFocusedUIElement"] = AxElement(element);
  else
    app->attributes.erase("AXFocusedUIElement");
}

// Acts as the application itself: it needs no trust, spends no time and is not listed in writes().
// No notification is queued either; a test that wants one posts it separately.
bool SimAccessibility::replace_focused_text(int pid, const std::string& text) {
  std::lock_guard<std::mutex> g(mutex_);
  auto app = apps_.find(pid);
  if (app == apps_.end()) return false;
  auto focused = app->second->attributes.find("AXFocusedUIElement");
  if (focused == app->second->attributes.end()) return false;
  const auto* element = std::get_if<AxElement>(&focused->second);
  auto node = element ? std::const_pointer_cast<SimAxNode>(std::dynamic_pointer_cast<const SimAxNode>(*element)) : nullptr;
  if (!node) return false;
  node->attributes["AXValue"] = text;
  return true;
}

void SimAccessibility::set_frontmost_app(int pid) {
  // Creates the application if needed, so the frontmost pid has a node when it is set.
  app_node(pid);
  std::lock_guard<std::mutex> g(mutex_);
  frontmost_app_ = pid;
}

void SimAccessibility::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard<std::mutex> g(mutex_);
  latency_ = latency;
}

void SimAccessibility::post_notification(int pid, AxNotification notification, const SimAxNodePtr& element) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    pending_.emplace_back(pid, notification, element);
  }
  posted_.notify_all();
}

// Nodes still held by a client stay alive through their shared pointers. The application's latency
// setting remains, and a later app_node for this pid starts with a new, empty tree.
void SimAccessibility::remove_app(int pid) {
  std::lock_guard<std::mutex> g(mutex_);
  apps_.erase(pid);
}

void SimAccessibility::set_app_latency(int pid, std::chrono::milliseconds latency) {
  std::lock_guard<std::mutex> g(mutex_);
  // An entry of 0 also overrides the global latency and makes this one application answer at once.
  app_latency_[pid] = latency;
}

std::vector<std::string> SimAccessibility::writes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return writes_;
}

std::size_t SimAccessibility::observers() const {
  std::lock_guard<std::mutex> g(mutex_);
  return observers_.size();
}

std::size_t SimAccessibility::calls() const {
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

int SimAccessibility::prompts() const {
  std::lock_guard<std::mutex> g(mutex_);
  return prompts_;
}

}  // namespace kivo::platform::sim
