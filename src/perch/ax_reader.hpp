#pragma once
// The one door through which perching reads other applications: attribute readers that ask the
// thread's probe permit before every request and treat every error alike (absent), the text
// conversion with its size limits, DOM class lists, and the messaging time-outs callers set on the
// elements they create.
#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.hpp"
#include "platform/pasteboard.hpp"
#include "platform/workspace.hpp"

namespace kivo::window_perch {

using platform::AxElement;
using platform::AxValue;
using platform::Rect;

// Messaging time-outs, one per kind of caller.
namespace ax_timeout {
inline constexpr std::chrono::milliseconds kSystemWide{75};
inline constexpr std::chrono::milliseconds kSecureField{100};
inline constexpr std::chrono::milliseconds kFocus{85};
inline constexpr std::chrono::milliseconds kPointProbe{65};
inline constexpr std::chrono::milliseconds kManualFlags{45};
inline constexpr std::chrono::milliseconds kObserver{40};
inline constexpr std::chrono::milliseconds kCachedComposer{25};
}  // namespace ax_timeout

inline constexpr std::size_t kAxTextLimit = 4096;
inline constexpr std::size_t kClassListCap = 24;

// A text value as UTF-8: absent unless it is a text whose size plus 2 fits the limit (long texts
// are refused, never truncated); cut at the first NUL; invalid UTF-8 is absent.
std::optional<std::string> ax_string_to_utf8_with_limit(const std::optional<AxValue>& value, std::size_t limit);
std::optional<std::string> ax_string_to_utf8(const std::optional<AxValue>& value);

// "AXDOMClassList" as a list: an array gives its first 24 convertible entries whole, a single
// text is split on Unicode white space.
std::vector<std::string> collect_dom_classes(const std::optional<AxValue>& value);
// Whether one entry (array, uncapped) or one token (text) equals the needle exactly.
bool class_list_contains(const std::optional<AxValue>& value, std::string_view needle);
// Whether one entry or token satisfies the test (same reading as class_list_contains).
bool class_list_any(const std::optional<AxValue>& value, const std::function<bool(std::string_view)>& test);

// The desktop services the probes read, plus this program's process id.
struct ProbeServices {
  platform::Accessibility& ax;
  platform::Workspace& workspace;
  platform::InputState& input;
  platform::Keyboard& keyboard;
  int own_pid = 0;
};

// While alive, on its thread: every request asks the application even while the backend holds it
// back after an earlier time-out (platform::AxInsist), the requests it left unanswered in time are
// counted (an application the accessibility bus did not list counts as one), and with a `wait`
// every request waits that long for its answer instead of the caller's messaging time-out. A reader that must not give up on a slow application (the magic optimizer) reads again
// with a longer wait while the count is not zero. The system-wide element keeps its time-out (on
// Linux it is every element's default) but for the lookup of an application.
class ReadPatience {
 public:
  explicit ReadPatience(std::optional<std::chrono::milliseconds> wait = std::nullopt);
  ~ReadPatience();
  ReadPatience(const ReadPatience&) = delete;
  ReadPatience& operator=(const ReadPatience&) = delete;

  int unanswered() const { return unanswered_; }
  // Requests to an application's own elements (not the system-wide element, not the registry's
  // lookup of an application it does not list) left unanswered, and answered: with either, the
  // application is there, however slow.
  int unanswered_by_application() const { return unanswered_by_application_; }
  int answered_by_application() const { return answered_by_application_; }

  // For AxReader: the thread's wait, if any, and the count of a request's outcome.
  static std::optional<std::chrono::milliseconds> current_wait();
  static bool active();
  static void note(platform::AxError error, bool from_application = false);

 private:
  platform::AxInsist insist_;
  std::optional<std::chrono::milliseconds> wait_;
  int unanswered_ = 0;
  int unanswered_by_application_ = 0;
  int answered_by_application_ = 0;
  ReadPatience* previous_;
};

// Readers bound to the services. Every request asks may_probe() first and makes no call when it
// says no.
class AxReader {
 public:
  explicit AxReader(const ProbeServices& services) : s_(services) {}

  const ProbeServices& services() const { return s_; }
  platform::Accessibility& ax() const { return s_.ax; }
  bool trusted() const { return s_.ax.is_trusted(); }

  std::optional<AxValue> copy_attr(const AxElement& element, const std::string& attribute) const;
  std::optional<bool> read_bool(const AxElement& element, const std::string& attribute) const;
  // Position and size; present only when both are larger than 1.
  std::optional<Rect> read_rect(const AxElement& element) const;
  std::optional<std::string> read_string(const AxElement& element, const std::string& attribute) const;
  // An element-valued attribute ("AXParent", "AXFocusedUIElement", ...); null when absent.
  AxElement read_element(const AxElement& element, const std::string& attribute) const;
  // An element-list attribute ("AXChildren", "AXWindows"); empty when absent.
  std::vector<AxElement> read_elements(const AxElement& element, const std::string& attribute) const;
  // Whether "AXValue" is settable.
  bool is_ax_attr_settable(const AxElement& element) const;
  bool present(const AxElement& element, const std::string& attribute) const;
  std::vector<std::string> classes(const AxElement& element) const;
  std::optional<std::string> dom_identifier(const AxElement& element) const;
  // "AXRole" or empty.
  std::string role(const AxElement& element) const;

  // Element creation and requests outside attributes, each behind the permit.
  AxElement application(int pid, std::chrono::milliseconds timeout) const;
  AxElement system_wide(std::chrono::milliseconds timeout) const;
  void set_timeout(const AxElement& element, std::chrono::milliseconds timeout) const;
  AxElement element_at(const AxElement& root, platform::LogicalPoint p) const;
  bool set_true(const AxElement& element, const std::string& attribute) const;
  std::optional<std::vector<platform::ListedWindow>> window_list() const;

 private:
  // Under a ReadPatience with a wait, gives the element that wait before a request.
  void wait_patiently_on(const AxElement& element) const;
  // Counts a request's outcome for the thread's ReadPatience.
  void note(const AxElement& element, platform::AxError error) const;

  ProbeServices s_;
};

// Walks "AXParent" upward, at most max_ancestors: an ancestor with one of the stop roles ends the
// walk untested (false), the first ancestor the test accepts gives true; a missing parent, false.
bool any_ancestor(const AxReader& r, const AxElement& element, int max_ancestors,
                  std::initializer_list<std::string_view> stop_roles,
                  const std::function<bool(const AxElement&, const std::string& role)>& test);

// Geometry of global screen rectangles.
bool rects_overlap(const Rect& a, const Rect& b);                  // strict on both axes
bool point_in_rect_inclusive(const Rect& r, double x, double y);   // edges count as inside

}  // namespace kivo::window_perch
