#include "platform/sim/sim_accessibility.hpp"

#include <algorithm>

namespace kivo::platform::sim {
namespace {

const SimAxNode* as_node(const AxElement& e) { return dynamic_cast<const SimAxNode*>(e.get()); }

SimAxNodePtr deepest_at(const SimAxNodePtr& node, LogicalPoint p) {
  for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
    if ((*it)->frame.contains(p.x, p.y)) return deepest_at(*it, p);
  }
  return node;
}

}  // namespace

SimAccessibility::SimAccessibility(support::Clock& clock) : clock_(clock), system_(std::make_shared<SimAxNode>()) {
  system_->attributes["AXRole"] = std::string("AXSystemWide");
}

void SimAccessibility::spend() {
  std::chrono::milliseconds latency;
  {
    std::lock_guard<std::mutex> g(mutex_);
    ++calls_;
    latency = latency_;
  }
  if (latency.count() > 0) clock_.sleep_for(latency);
}

bool SimAccessibility::is_trusted() {
  std::lock_guard<std::mutex> g(mutex_);
  return trusted_;
}

bool SimAccessibility::is_trusted_with_prompt() {
  std::lock_guard<std::mutex> g(mutex_);
  ++prompts_;
  return trusted_;
}

AxElement SimAccessibility::application(int pid) { return app_node(pid); }
AxElement SimAccessibility::system_wide() { return system_; }

AxResult SimAccessibility::copy_attribute(const AxElement& element, const std::string& attribute) {
  spend();
  const SimAxNode* node = as_node(element);
  if (!node) return {AxError::Invalid, {}};
  std::lock_guard<std::mutex> g(mutex_);
  if (!trusted_) return {AxError::CannotComplete, {}};
  if (auto f = node->failures.find(attribute); f != node->failures.end()) return {f->second, {}};
  if (node == system_.get() && attribute == "AXFocusedApplication") {
    if (!frontmost_app_ || !apps_.count(*frontmost_app_)) return {AxError::NoValue, {}};
    return {AxError::Ok, AxElement(apps_.at(*frontmost_app_))};
  }
  if (auto it = node->attributes.find(attribute); it != node->attributes.end()) return {AxError::Ok, it->second};
  if (attribute == "AXPosition") return {AxError::Ok, LogicalPoint{node->frame.x, node->frame.y}};
  if (attribute == "AXSize") return {AxError::Ok, LogicalSize{node->frame.width, node->frame.height}};
  if (attribute == "AXChildren") {
    std::vector<AxElement> list(node->children.begin(), node->children.end());
    return {AxError::Ok, list};
  }
  if (attribute == "AXParent") {
    if (auto parent = node->parent.lock()) return {AxError::Ok, AxElement(parent)};
    return {AxError::NoValue, {}};
  }
  return {AxError::NoValue, {}};
}

AxError SimAccessibility::set_attribute(const AxElement& element, const std::string& attribute, const AxValue& value) {
  spend();
  auto* node = const_cast<SimAxNode*>(as_node(element));
  if (!node) return AxError::Invalid;
  std::lock_guard<std::mutex> g(mutex_);
  if (!trusted_) return AxError::CannotComplete;
  if (std::find(node->settable.begin(), node->settable.end(), attribute) == node->settable.end())
    return AxError::AttributeUnsupported;
  node->attributes[attribute] = value;
  return AxError::Ok;
}

bool SimAccessibility::is_settable(const AxElement& element, const std::string& attribute) {
  spend();
  const SimAxNode* node = as_node(element);
  if (!node) return false;
  std::lock_guard<std::mutex> g(mutex_);
  return std::find(node->settable.begin(), node->settable.end(), attribute) != node->settable.end();
}

AxResult SimAccessibility::element_at(const AxElement& application, LogicalPoint p) {
  spend();
  const SimAxNode* node = as_node(application);
  if (!node) return {AxError::Invalid, {}};
  std::lock_guard<std::mutex> g(mutex_);
  if (!trusted_) return {AxError::CannotComplete, {}};
  auto it = apps_.find(node->pid);
  if (it == apps_.end()) return {AxError::NoValue, {}};
  return {AxError::Ok, AxElement(deepest_at(it->second, p))};
}

void SimAccessibility::set_messaging_timeout(const AxElement&, std::chrono::milliseconds) {}

std::optional<int> SimAccessibility::pid_of(const AxElement& element) {
  const SimAxNode* node = as_node(element);
  if (!node || node == system_.get()) return std::nullopt;
  return node->pid;
}

bool SimAccessibility::same_element(const AxElement& a, const AxElement& b) { return a && a.get() == b.get(); }

std::optional<int> SimAccessibility::create_observer(int pid, ObserverCallback callback) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!trusted_) return std::nullopt;
  int id = next_observer_++;
  observers_[id] = Observer{pid, std::move(callback), {}};
  return id;
}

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
  std::vector<std::pair<ObserverCallback, std::pair<AxNotification, AxElement>>> due;
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& [pid, note, element] : pending_)
      for (const auto& [id, obs] : observers_)
        if (obs.pid == pid && std::find(obs.wanted.begin(), obs.wanted.end(), note) != obs.wanted.end())
          due.push_back({obs.callback, {note, element}});
    pending_.clear();
  }
  for (auto& [callback, what] : due) callback(what.first, what.second);
  if (due.empty()) clock_.sleep_for(slice);
}

void SimAccessibility::set_trusted(bool trusted) {
  std::lock_guard<std::mutex> g(mutex_);
  trusted_ = trusted;
}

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

void SimAccessibility::set_frontmost_app(int pid) {
  app_node(pid);
  std::lock_guard<std::mutex> g(mutex_);
  frontmost_app_ = pid;
}

void SimAccessibility::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard<std::mutex> g(mutex_);
  latency_ = latency;
}

void SimAccessibility::post_notification(int pid, AxNotification notification, const SimAxNodePtr& element) {
  std::lock_guard<std::mutex> g(mutex_);
  pending_.emplace_back(pid, notification, element);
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
