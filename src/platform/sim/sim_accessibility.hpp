#pragma once
// Simulated Accessibility: element trees per application with frames and attributes, focus per
// application, per-call latency (taken from the clock) bounded by the elements' messaging
// time-outs, injected failures, and applications that expose their tree only once asked to.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/accessibility.hpp"
#include "support/clock.hpp"

namespace kivo::platform::sim {

class SimAxNode final : public AxElementImpl {
 public:
  int pid = 0;
  Rect frame;
  std::map<std::string, AxValue> attributes;  // "AXRole", "AXValue", ...
  std::map<std::string, AxError> failures;    // attribute -> error to answer
  std::vector<std::string> settable;
  std::vector<std::shared_ptr<SimAxNode>> children;
  std::weak_ptr<SimAxNode> parent;
  // Messaging time-out set on this element (0: none, the system-wide default applies).
  std::chrono::milliseconds timeout{0};
  // An application element whose tree stays hidden until "AXManualAccessibility" is set true on it
  // (how Chromium-based applications behave).
  bool needs_manual_accessibility = false;
};
using SimAxNodePtr = std::shared_ptr<SimAxNode>;

class SimAccessibility final : public Accessibility {
 public:
  explicit SimAccessibility(support::Clock& clock);

  bool is_trusted() override;
  bool is_trusted_with_prompt() override;
  // With a desktop switch (set_desktop_switch) a request turns trust on and names the applications
  // that show their tree; without one it behaves like a system prompt.
  AccessRequest request_access() override;
  AxElement application(int pid) override;
  AxElement system_wide() override;
  AxResult copy_attribute(const AxElement& element, const std::string& attribute) override;
  AxError set_attribute(const AxElement& element, const std::string& attribute, const AxValue& value) override;
  bool is_settable(const AxElement& element, const std::string& attribute) override;
  AxResult element_at(const AxElement& application, LogicalPoint p) override;
  void set_messaging_timeout(const AxElement& element, std::chrono::milliseconds timeout) override;
  std::optional<int> pid_of(const AxElement& element) override;
  bool same_element(const AxElement& a, const AxElement& b) override;
  std::optional<int> create_observer(int pid, ObserverCallback callback) override;
  bool add_notification(int observer, const AxElement& element, AxNotification notification) override;
  void remove_observer(int observer) override;
  // Waits (in real time) up to the slice for a posted notification and delivers what is due.
  void run_loop_slice(std::chrono::milliseconds slice) override;

  // Simulation controls.
  void set_trusted(bool trusted);
  // Access is a desktop-wide switch the program may turn on (Linux): `available` false means the
  // desktop refuses; the applications in `need_restart` keep their tree hidden from a request.
  void set_desktop_switch(bool available, std::vector<int> need_restart = {});
  // Creates (or returns) the application element of pid.
  SimAxNodePtr app_node(int pid);
  // Drops an application's whole tree (the application quit).
  void remove_app(int pid);
  // Adds a child under parent with a role and a frame.
  SimAxNodePtr add_child(const SimAxNodePtr& parent, std::string role, Rect frame);
  void set_focused(int pid, const SimAxNodePtr& element);
  // The application replaces the text of its focused element (a paste); false without one.
  bool replace_focused_text(int pid, const std::string& text);
  void set_frontmost_app(int pid);
  // Time every request takes; per application it overrides the global value (a hung application
  // answers nothing within any time-out).
  void set_latency(std::chrono::milliseconds latency);
  void set_app_latency(int pid, std::chrono::milliseconds latency);
  // Queues a notification for observers of pid (delivered by run_loop_slice).
  void post_notification(int pid, AxNotification notification, const SimAxNodePtr& element);
  // Requests made so far (attribute reads and writes, settable tests, hit tests).
  std::size_t calls() const;
  int prompts() const;
  // Attribute writes that reached an element, as "<pid> <attribute>".
  std::vector<std::string> writes() const;
  std::size_t observers() const;

 private:
  // Spends the request's time; false when it outlasts the element's time-out.
  bool spend(const SimAxNode* node);
  // The application node a request through `node` reaches, honouring hidden trees.
  bool tree_visible(const SimAxNode& node) const;
  SimAxNodePtr hit_test(LogicalPoint p) const;

  support::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  bool trusted_ = false;
  std::optional<bool> desktop_switch_;
  std::vector<int> need_restart_;
  int prompts_ = 0;
  std::size_t calls_ = 0;
  std::chrono::milliseconds latency_{0};
  std::map<int, std::chrono::milliseconds> app_latency_;
  std::map<int, SimAxNodePtr> apps_;
  SimAxNodePtr system_;
  std::optional<int> frontmost_app_;
  std::vector<std::string> writes_;
  struct Observer {
    int pid;
    ObserverCallback callback;
    std::vector<AxNotification> wanted;
  };
  std::map<int, Observer> observers_;
  int next_observer_ = 1;
  std::vector<std::tuple<int, AxNotification, SimAxNodePtr>> pending_;
};

}  // namespace kivo::platform::sim
