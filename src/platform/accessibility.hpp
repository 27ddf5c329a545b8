#pragma once
// Accessibility in the vocabulary the program was designed with. Backends translate their own
// model into it, in one place:
//   attributes read: "AXRole", "AXSubrole", "AXRoleDescription", "AXTitle", "AXEditable",
//     "AXFocused", "AXValue", "AXPlaceholderValue", "AXSelectedTextRange",
//     "AXInsertionPointLineNumber", "AXMarkedTextRange", "AXPosition", "AXSize", "AXChildren",
//     "AXParent", "AXFocusedUIElement", "AXFocusedWindow", "AXMainWindow", "AXWindows",
//     "AXDOMClassList", "AXDOMIdentifier"; on the system-wide element also "AXFocusedApplication";
//   attribute written: "AXManualAccessibility" (asks a Chromium-based application to build its
//     tree; a backend without such a switch answers AttributeUnsupported);
//   roles and subroles as the names above ("AXTextArea", "AXSecureTextField", "AXWebArea", ...).
// Elements are opaque handles owned by the backend; a null handle is "no element".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.hpp"

namespace kivo::platform {

// One look at another application. While a thread holds a snapshot, a backend may answer a read
// it already made within the same snapshot from what it got then (a probe reads the focused
// element's role for several questions), and forgets it all at any write. Reads outside a
// snapshot always ask.
class AxSnapshot {
 public:
  AxSnapshot() : outer_(current_) { current_ = next_id_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ~AxSnapshot() { current_ = outer_; }
  AxSnapshot(const AxSnapshot&) = delete;
  AxSnapshot& operator=(const AxSnapshot&) = delete;
  // The thread's snapshot, 0 for none; every snapshot has a number of its own.
  static std::uint64_t current() { return current_; }

 private:
  std::uint64_t outer_;
  static inline thread_local std::uint64_t current_ = 0;
  static inline std::atomic<std::uint64_t> next_id_{0};
};

// While alive, requests on the calling thread ask an application even while a backend holds it
// back for letting an earlier request run out its time-out (Linux answers those "cannot complete"
// at once for a pause): a read the user is waiting on asks, and waits its own time-out.
class AxInsist {
 public:
  AxInsist() : outer_(active_) { active_ = true; }
  ~AxInsist() { active_ = outer_; }
  AxInsist(const AxInsist&) = delete;
  AxInsist& operator=(const AxInsist&) = delete;
  static bool active() { return active_; }

 private:
  bool outer_;
  static inline thread_local bool active_ = false;
};

// Backends derive their element type from this.
class AxElementImpl {
 public:
  virtual ~AxElementImpl() = default;
};
using AxElement = std::shared_ptr<const AxElementImpl>;

enum class AxError { Ok, CannotComplete, AttributeUnsupported, NoValue, Timeout, Invalid };

struct AxRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const AxRange&) const = default;
};

// Values: text, boolean, number, point ("AXPosition"), size ("AXSize"), text range, element,
// element list ("AXChildren", "AXWindows") and text list (an "AXDOMClassList" given as an array).
using AxValue = std::variant<std::monostate, std::string, bool, double, LogicalPoint, LogicalSize, AxRange, AxElement,
                             std::vector<AxElement>, std::vector<std::string>>;

struct AxResult {
  AxError error = AxError::Ok;
  AxValue value;
};

enum class AxNotification { Moved, Resized, ValueChanged, FocusedElementChanged, FocusedWindowChanged, Destroyed };

// What the user's request for access did, for the pages to say in the user's language.
struct AccessRequest {
  enum class Outcome { AlreadyOn, TurnedOn, Unavailable };
  Outcome outcome = Outcome::Unavailable;
  // Unavailable: why, as a word the pages know: "no_session_bus" (no desktop session to ask),
  // "refused" (the desktop offers no switch or refused it), "not_answering" (switched on, but
  // nothing answers), "waiting_for_user" (the system shows its own prompt).
  std::string reason;
  // TurnedOn: the processes whose elements can be read now. Applications that were running
  // before and are not among them need a restart.
  std::vector<int> pids_with_tree;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether this program may read other applications' elements.
  virtual bool is_trusted() = 0;
  // Asks without changing any setting of the desktop (a system prompt where there is one); the
  // start-up path.
  virtual bool is_trusted_with_prompt() = 0;
  // The user asked for access (a click): where access is a desktop-wide switch, turn it on.
  virtual AccessRequest request_access() {
    if (is_trusted()) return {AccessRequest::Outcome::AlreadyOn, {}, {}};
    if (is_trusted_with_prompt()) return {AccessRequest::Outcome::TurnedOn, {}, {}};
    return {AccessRequest::Outcome::Unavailable, "waiting_for_user", {}};
  }
  virtual AxElement application(int pid) = 0;
  virtual AxElement system_wide() = 0;
  virtual AxResult copy_attribute(const AxElement& element, const std::string& attribute) = 0;
  virtual AxError set_attribute(const AxElement& element, const std::string& attribute, const AxValue& value) = 0;
  virtual bool is_settable(const AxElement& element, const std::string& attribute) = 0;
  // The deepest element at a global point, asked of an application element or of the system-wide
  // element (which answers for whichever application shows that point).
  virtual AxResult element_at(const AxElement& application, LogicalPoint p) = 0;
  // Bounds every later request made through this element; a request that outlasts it answers
  // Timeout. The system-wide element's time-out is the default for elements without their own.
  virtual void set_messaging_timeout(const AxElement& element, std::chrono::milliseconds timeout) = 0;
  // The process that owns the element (no request to the application).
  virtual std::optional<int> pid_of(const AxElement& element) = 0;
  virtual bool same_element(const AxElement& a, const AxElement& b) = 0;

  using ObserverCallback = std::function<void(AxNotification, const AxElement&)>;
  // An observer for pid's notifications; returns an id, or nullopt when it cannot be made.
  virtual std::optional<int> create_observer(int pid, ObserverCallback callback) = 0;
  virtual bool add_notification(int observer, const AxElement& element, AxNotification notification) = 0;
  virtual void remove_observer(int observer) = 0;
  // Delivers pending notifications for up to `slice`.
  virtual void run_loop_slice(std::chrono::milliseconds slice) = 0;
};

}  // namespace kivo::platform
