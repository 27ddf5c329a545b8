/*
 * Turns accessibility requests into plain optional values. The typed readers build on copy_attr,
 * which asks the permit, applies the thread's patience, sends the request, reports its outcome and
 * folds errors into an absent value; each reader then narrows the variant, so a value of the wrong
 * type looks like a missing one. A live ReadPatience is found through a thread-local pointer
 * rather than a parameter, so it reaches the requests made on its thread while it exists. Text
 * passes the size, NUL and UTF-8 checks before it is returned or split into classes.
 */
#include "perch/ax_reader.hpp"

#include <cmath>

#include "perch/observation_permit.hpp"
#include "support/unicode.hpp"

namespace kivo::window_perch {
namespace {

// Decodes code points only to find the separators; the token receives the original bytes from
// start to i, so multi-byte characters stay whole. Runs of white space give no empty tokens: " a
// b" yields "a" and "b".
std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> out;
  std::string token;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = support::next_code_point_lossy(text, i);
    if (support::is_white_space(c)) {
      if (!token.empty()) out.push_back(std::move(token));
      // The moved-from string has an unspecified value, so it must be cleared before the next
      // token is appended.
      token.clear();
    } else {
      token.append(text.substr(start, i - start));
    }
  }
  if (!token.empty()) out.push_back(std::move(token));
  return out;
}

}  // namespace

std::optional<std::string> ax_string_to_utf8_with_limit(const std::optional<AxValue>& value, std::size_t limit) {
  if (!value) return std::nullopt;
  const auto* text = std::get_if<std::string>(&*value);
  if (!text) return std::nullopt;
  // Our strings already are UTF-8, so the worst case is their own size; the 2 extra bytes are the
  // terminator room the limit was always measured with.
  const std::size_t buffer = text->size() + 2;
  // With the usual limit of 4096, a text of 4094 bytes passes and one of 4095 does not. The size
  // is taken before the NUL cut, so bytes behind a NUL still count against the limit.
  if (buffer < 1 || buffer > limit) return std::nullopt;
  std::string_view bytes(*text);
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  // Checked after the cut: only the part that is returned has to be valid.
  if (!support::is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> ax_string_to_utf8(const std::optional<AxValue>& value) {
  return ax_string_to_utf8_with_limit(value, kAxTextLimit);
}

std::vector<std::string> collect_dom_classes(const std::optional<AxValue>& value) {
  std::vector<std::string> out;
  if (!value) return out;
  if (const auto* list = std::get_if<std::vector<std::string>>(&*value)) {
    // The cap counts entries looked at, not entries kept: one that fails conversion still uses up
    // one of the 24 places.
    for (std::size_t i = 0; i < list->size() && i < kClassListCap; ++i)
      if (auto text = ax_string_to_utf8(AxValue((*list)[i]))) out.push_back(std::move(*text));
    return out;
  }
  if (auto text = ax_string_to_utf8(value)) return split_white_space(*text);
  return out;
}

bool class_list_any(const std::optional<AxValue>& value, const std::function<bool(std::string_view)>& test) {
  if (!value) return false;
  if (const auto* list = std::get_if<std::vector<std::string>>(&*value)) {
    // Array entries reach the test raw, with no size limit, NUL cut or splitting, so an entry "a
    // b" does not match the needle "a". The single-text form below is converted and split first.
    for (const auto& entry : *list)
      if (test(entry)) return true;
    return false;
  }
  if (auto text = ax_string_to_utf8(value))
    for (const auto& token : split_white_space(*text))
      if (test(token)) return true;
  return false;
}

bool class_list_contains(const std::optional<AxValue>& value, std::string_view needle) {
  return class_list_any(value, [needle](std::string_view entry) { return entry == needle; });
}

namespace {
// The innermost live ReadPatience of this thread, null when there is none.
thread_local ReadPatience* t_patience = nullptr;
}  // namespace

// Nested scopes form a stack linked by previous_, which has to be saved before the body replaces
// the pointer. Scopes must end in reverse order of creation, on the thread that created them.
ReadPatience::ReadPatience(std::optional<std::chrono::milliseconds> wait) : wait_(wait), previous_(t_patience) {
  t_patience = this;
}

ReadPatience::~ReadPatience() { t_patience = previous_; }

// Absent both without a scope and in a scope that only counts; active() tells the two apart.
std::optional<std::chrono::milliseconds> ReadPatience::current_wait() {
  return t_patience ? t_patience->wait_ : std::nullopt;
}

bool ReadPatience::active() { return t_patience != nullptr; }

// Only the innermost scope counts; an outer one does not see requests made under a nested one. An
// outcome other than Timeout, error or success, means that the application answered.
void ReadPatience::note(platform::AxError error, bool from_application) {
  if (!t_patience) return;
  if (error != platform::AxError::Timeout) {
    if (from_application) ++t_patience->answered_by_application_;
    return;
  }
  ++t_patience->unanswered_;
  if (from_application) ++t_patience->unanswered_by_application_;
}

// The early return spares the system-wide lookup and the comparison when nobody is counting.
void AxReader::note(const AxElement& element, platform::AxError error) const {
  if (!ReadPatience::active()) return;
  ReadPatience::note(error, !s_.ax.same_element(element, s_.ax.system_wide()));
}

// Replaces whatever time-out the caller gave the element, and leaves the longer wait on it after
// the request.
void AxReader::wait_patiently_on(const AxElement& element) const {
  const auto wait = ReadPatience::current_wait();
  if (!wait || s_.ax.same_element(element, s_.ax.system_wide())) return;
  s_.ax.set_messaging_timeout(element, *wait);
}

std::optional<AxValue> AxReader::copy_attr(const AxElement& element, const std::string& attribute) const {
  if (!element || !may_probe()) return std::nullopt;
  // A name with an embedded NUL is refused before a request is made.
  if (attribute.find('\0') != std::string::npos) return std::nullopt;
  wait_patiently_on(element);
  auto result = s_.ax.copy_attribute(element, attribute);
  note(element, result.error);
  // Success with an empty variant, or with a null element as tested next, also counts as absent,
  // so callers never receive an element value they would have to test for null again.
  if (result.error != platform::AxError::Ok || std::holds_alternative<std::monostate>(result.value)) return std::nullopt;
  if (const auto* e = std::get_if<AxElement>(&result.value); e && !*e) return std::nullopt;
  // The move is explicit because returning a member of a local would otherwise copy it, which
  // matters for long element lists.
  return std::move(result.value);
}

std::optional<bool> AxReader::read_bool(const AxElement& element, const std::string& attribute) const {
  auto value = copy_attr(element, attribute);
  if (!value) return std::nullopt;
  if (const auto* b = std::get_if<bool>(&*value)) return *b;
  return std::nullopt;
}

// Makes two requests, position first, so a failed position saves the second one. Either one
// missing or of the wrong type leaves no rectangle.
std::optional<Rect> AxReader::read_rect(const AxElement& element) const {
  auto position = copy_attr(element, "AXPosition");
  if (!position) return std::nullopt;
  const auto* p = std::get_if<platform::LogicalPoint>(&*position);
  if (!p) return std::nullopt;
  auto size = copy_attr(element, "AXSize");
  if (!size) return std::nullopt;
  const auto* sz = std::get_if<platform::LogicalSize>(&*size);
  if (!sz) return std::nullopt;
  // NaN fails both comparisons, so an unreadable size is no rectangle either.
  if (!(sz->width > 1) || !(sz->height > 1)) return std::nullopt;
  // Infinity passes the size comparisons above, and the position has not been checked at all until
  // here.
  if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(sz->width) || !std::isfinite(sz->height))
    return std::nullopt;
  return Rect{p->x, p->y, sz->width, sz->height};
}

std::optional<std::string> AxReader::read_string(const AxElement& element, const std::string& attribute) const {
  return ax_string_to_utf8(copy_attr(element, attribute));
}

AxElement AxReader::read_element(const AxElement& element, const std::string& attribute) const {
  auto value = copy_attr(element, attribute);
  if (!value) return nullptr;
  if (auto* e = std::get_if<AxElement>(&*value)) return std::move(*e);
  return nullptr;
}

std::vector<AxElement> AxReader::read_elements(const AxElement& element, const std::string& attribute) const {
  auto value = copy_attr(element, attribute);
  if (!value) return {};
  if (auto* list = std::get_if<std::vector<AxElement>>(&*value)) return std::move(*list);
  return {};
}

bool AxReader::is_ax_attr_settable(const AxElement& element) const {
  if (!element || !may_probe()) return false;
  wait_patiently_on(element);
  return s_.ax.is_settable(element, "AXValue");
}

// A value of whatever type counts, so an empty text is present.
bool AxReader::present(const AxElement& element, const std::string& attribute) const {
  return copy_attr(element, attribute).has_value();
}

std::vector<std::string> AxReader::classes(const AxElement& element) const {
  return collect_dom_classes(copy_attr(element, "AXDOMClassList"));
}

std::optional<std::string> AxReader::dom_identifier(const AxElement& element) const {
  return read_string(element, "AXDOMIdentifier");
}

// Missing, mistyped, overlong and invalid roles all become "", which callers can compare without
// unwrapping.
std::string AxReader::role(const AxElement& element) const { return read_string(element, "AXRole").value_or(""); }

AxElement AxReader::application(int pid, std::chrono::milliseconds timeout) const {
  if (pid <= 0 || !may_probe()) return nullptr;
  // The application is found through the accessibility registry, which answers within the
  // system-wide element's time-out (on Linux every element's default): a patient read lengthens it
  // for the lookup and puts the usual one back.
  const auto wait = ReadPatience::current_wait();
  AxElement system = wait ? s_.ax.system_wide() : nullptr;
  if (system) s_.ax.set_messaging_timeout(system, *wait);
  AxElement app = s_.ax.application(pid);
  // Restored right after the lookup, before the result is examined, so that a failed lookup cannot
  // leave the long wait behind. It goes back to the 75 ms constant, not to a saved value.
  if (system) s_.ax.set_messaging_timeout(system, ax_timeout::kSystemWide);
  // A null result is noted without the application flag: it raises unanswered() but not
  // unanswered_by_application(), so it is no evidence that the application is there.
  if (app)
    s_.ax.set_messaging_timeout(app, timeout);
  else
    ReadPatience::note(platform::AxError::Timeout);
  return app;
}

AxElement AxReader::system_wide(std::chrono::milliseconds timeout) const {
  if (!may_probe()) return nullptr;
  AxElement sys = s_.ax.system_wide();
  if (sys) s_.ax.set_messaging_timeout(sys, timeout);
  return sys;
}

void AxReader::set_timeout(const AxElement& element, std::chrono::milliseconds timeout) const {
  if (element) s_.ax.set_messaging_timeout(element, timeout);
}

// Success with another type of value also gives null. The outcome is counted against root, since
// that is the element asked.
AxElement AxReader::element_at(const AxElement& root, platform::LogicalPoint p) const {
  if (!root || !may_probe()) return nullptr;
  wait_patiently_on(root);
  auto result = s_.ax.element_at(root, p);
  note(root, result.error);
  if (result.error != platform::AxError::Ok) return nullptr;
  if (auto* e = std::get_if<AxElement>(&result.value)) return std::move(*e);
  return nullptr;
}

bool AxReader::set_true(const AxElement& element, const std::string& attribute) const {
  if (!element || !may_probe()) return false;
  wait_patiently_on(element);
  const auto error = s_.ax.set_attribute(element, attribute, AxValue(true));
  note(element, error);
  return error == platform::AxError::Ok;
}

std::optional<std::vector<platform::ListedWindow>> AxReader::window_list() const {
  if (!may_probe()) return std::nullopt;
  return s_.workspace.on_screen_windows();
}

// The element itself is not tested: with max_ancestors 2, its parent and grandparent are. Each
// level costs a parent and a role request, and a permit that expires on the way makes the parent
// read null, which ends the walk with false.
bool any_ancestor(const AxReader& r, const AxElement& element, int max_ancestors,
                  std::initializer_list<std::string_view> stop_roles,
                  const std::function<bool(const AxElement&, const std::string& role)>& test) {
  AxElement current = element;
  for (int i = 0; i < max_ancestors; ++i) {
    current = r.read_element(current, "AXParent");
    if (!current) return false;
    const std::string role = r.role(current);
    for (auto stop : stop_roles)
      if (role == stop) return false;
    if (test(current, role)) return true;
  }
  return false;
}

// Rectangles that only touch do not overlap: x 0 with width 10 against x 10 fails at 10 > 10.
bool rects_overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height && a.y + a.height > b.y;
}

bool point_in_rect_inclusive(const Rect& r, double x, double y) {
  return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

}  // namespace kivo::window_perch
