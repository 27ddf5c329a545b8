/*
 * Answers accessibility questions put in AX terms by asking the AT-SPI objects of other
 * applications. A caller's handle is unwrapped to a bus name and object path, the attribute name
 * is mapped to an enum, and read() chooses the request whose answer is converted to an AxResult.
 * The system-wide element has no object of its own, so it is first resolved to the frontmost
 * application or, for a hit test, to each application in turn. Deadlines live on the elements and
 * are copied by hand to each application root made from them.
 */
#include "platform/linux/atspi_accessibility.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

namespace kivo::platform::linux_desktop {
namespace {

constexpr std::chrono::milliseconds kStatusDeadline{250};
constexpr const char* kEditableTextInterface = "org.a11y.atspi.EditableText";
// Longer than the status deadline, because the call that turns the bus on may first have to start
// its launcher.
constexpr std::chrono::milliseconds kEnableDeadline{2000};
// The deepest hit is a chain of "which child is here" requests; real trees are far shallower.
constexpr int kMaxHitDepth = 48;
// The focused-element search by walking, for toolkits without the search interface.
constexpr std::size_t kMaxFocusWalk = 400;

AxResult fail(AxError e) { return AxResult{e, {}}; }

// An error passes through unchanged and convert runs only on a good answer, so the converters need
// not handle a missing value.
template <class T>
AxResult from(Answer<T> a, auto convert) {
  if (!a.ok()) return fail(a.error);
  return AxResult{AxError::Ok, convert(std::move(a.value))};
}

AxResult element_result(Answer<AtspiRef> a) {
  return from(std::move(a), [](AtspiRef r) { return AxValue(AxElement(std::move(r))); });
}

}  // namespace

// nodes_ and observers_ are built from bus_, and coordinates_ from nodes_; this works because the
// class declares the members in that order.
AtspiAccessibility::AtspiAccessibility(AtspiBus::Connector connector)
    : bus_(std::move(connector)), nodes_(bus_), coordinates_(nodes_), observers_(bus_) {
  // Lets the observers turn a pid into the bus name the application has at that moment. An empty
  // string means it was not found on the bus.
  observers_.set_bus_name_source([this](int pid) {
    // Names no object: application_ref() reads only its timeout_ms, so it serves as a carrier for
    // the default deadline.
    static const AtspiElement defaults("", "");
    AtspiRef app = application_ref(pid, defaults);
    return app ? app->bus_name : std::string();
  });
  // A connection can be made on any thread, the main one included: nothing here waits.
  bus_.set_on_connected([this] {
    observers_.register_events();
    observers_.rebind_later();
  });
}

// Trusted: the desktop has the bus enabled and it answers. While the bus is missing both checks
// wait out their pause without asking.
bool AtspiAccessibility::is_trusted() {
  // The status comes first and an unknown one counts as off, so no connection is attempted while
  // the desktop has the bus disabled.
  return bus_.status_enabled(kStatusDeadline).value_or(false) && bus_.connection() != nullptr;
}

// There is no trust prompt on Linux, and turning the accessibility bus on is a desktop-wide
// setting that only the user's click may change (request_access): asking at start-up only says what
// is missing.
bool AtspiAccessibility::is_trusted_with_prompt() {
  if (is_trusted()) return true;
  std::fprintf(stderr,
               "kivo: perching and the magic optimizer need the desktop's accessibility bus; it is off. Turn it on "
               "from the perch step of the onboarding or the perch row of the settings\n");
  return false;
}

AccessRequest AtspiAccessibility::request_access() {
  using Outcome = AccessRequest::Outcome;
  if (is_trusted()) return {Outcome::AlreadyOn, {}, {}};
  switch (bus_.enable_status(kEnableDeadline)) {
    case AtspiBus::EnableResult::NoSessionBus:
      return {Outcome::Unavailable, "no_session_bus", {}};
    case AtspiBus::EnableResult::Refused:
      return {Outcome::Unavailable, "refused", {}};
    case AtspiBus::EnableResult::Enabled:
      break;
  }
  // An earlier "off" is held for a while and a failed connection is followed by a pause. Clearing
  // both makes the check below ask again instead of repeating the answer from before the change.
  bus_.retry_now();
  if (!is_trusted()) return {Outcome::Unavailable, "not_answering", {}};
  AccessRequest turned_on{Outcome::TurnedOn, {}, {}};
  static const AtspiElement defaults("", "");
  // Only applications the registry lists right now are reported, and one whose pid cannot be found
  // is left out.
  for (const auto& app : applications(defaults))
    if (auto pid = bus_.pid_of(app->bus_name)) turned_on.pids_with_tree.push_back(*pid);
  return turned_on;
}

// The children of the registry's root object are the running applications. A failed request gives
// an empty list, so callers cannot tell it from a desktop without applications.
std::vector<AtspiRef> AtspiAccessibility::applications(const AtspiElement& via) {
  AtspiElement desktop(kAtspiRegistryName, kAtspiRootPath);
  desktop.timeout_ms.store(via.timeout_ms.load());
  auto apps = nodes_.children(desktop);
  return apps.ok() ? std::move(apps.value) : std::vector<AtspiRef>{};
}

// Finds an application by comparing the pid behind each listed bus name, which costs a request for
// each name not yet remembered. The result is a new element at the root path, so the deadline of
// via has to be copied to it.
AtspiRef AtspiAccessibility::application_ref(int pid, const AtspiElement& via) {
  if (pid <= 0) return nullptr;
  for (auto& app : applications(via)) {
    // An unknown pid is an empty optional, which compares unequal and is skipped as well.
    if (bus_.pid_of(app->bus_name) != pid) continue;
    auto root = std::make_shared<AtspiElement>(app->bus_name, kAtspiRootPath);
    root->timeout_ms.store(via.timeout_ms.load());
    return root;
  }
  return nullptr;
}

AxElement AtspiAccessibility::application(int pid) {
  static const AtspiElement defaults("", "");
  return application_ref(pid, defaults);
}

AxElement AtspiAccessibility::system_wide() { return AtspiElement::system_wide(); }

// Gives the first child window with the active state. A timeout ends the search, since a stuck
// application could cost a full deadline for each further window; other errors only skip the
// window concerned.
Answer<AtspiRef> AtspiAccessibility::active_window(const AtspiElement& app) {
  auto windows = nodes_.children(app);
  if (!windows.ok()) return {windows.error, nullptr};
  for (auto& w : windows.value) {
    auto s = nodes_.states(*w);
    if (s.error == AxError::Timeout) return {AxError::Timeout, nullptr};
    if (s.ok() && state_active(s.value)) return {AxError::Ok, w};
  }
  return {AxError::NoValue, nullptr};
}

// The window list's answer is preferred. Without a source, without a pid from it, or when that
// process is not on the accessibility bus, the first application that has an active window is
// taken.
AtspiRef AtspiAccessibility::frontmost_application(const AtspiElement& via) {
  if (frontmost_pid_)
    if (auto pid = frontmost_pid_())
      if (auto app = application_ref(*pid, via)) return app;
  for (auto& app : applications(via)) {
    // A local element is enough for asking; a shared one is made only for the application that is
    // returned.
    AtspiElement root(app->bus_name, kAtspiRootPath);
    root.timeout_ms.store(via.timeout_ms.load());
    if (active_window(root).ok()) {
      auto out = std::make_shared<AtspiElement>(app->bus_name, kAtspiRootPath);
      out->timeout_ms.store(via.timeout_ms.load());
      return out;
    }
  }
  return nullptr;
}

Answer<AtspiRef> AtspiAccessibility::focused_element(const AtspiElement& app) {
  auto window = active_window(app);
  if (!window.ok()) return window;
  auto found = nodes_.focused_descendant(*window.value);
  // Only a missing search interface leads to the walk below; any other outcome, failures included,
  // is returned as it stands.
  if (found.error != AxError::AttributeUnsupported) return found;
  // Without the search interface: a bounded walk through what is showing.
  std::deque<AtspiRef> queue{window.value};
  std::size_t visited = 0;
  // Breadth first, over at most 400 nodes. Nodes that are skipped count too, so a huge tree ends
  // in NoValue instead of an unbounded run of requests.
  while (!queue.empty() && visited++ < kMaxFocusWalk) {
    AtspiRef node = std::move(queue.front());
    queue.pop_front();
    auto s = nodes_.states(*node);
    if (s.error == AxError::Timeout) return {AxError::Timeout, nullptr};
    // A node that is not showing is dropped with everything below it, because its children are
    // never queued.
    if (!s.ok() || !state_showing(s.value)) continue;
    // The window may carry the focused state itself, but the search is for something inside it, so
    // its children are still queued. Comparing pointers is enough because the queue was started
    // with this very pointer.
    if (state_focused(s.value) && node != window.value) return {AxError::Ok, node};
    auto kids = nodes_.children(*node);
    if (kids.ok()) queue.insert(queue.end(), kids.value.begin(), kids.value.end());
  }
  return {AxError::NoValue, nullptr};
}

// Role and subrole come out of the same mapping. States are fetched only for roles whose mapping
// depends on them, which saves a request for the others.
AxResult AtspiAccessibility::read_role(const AtspiElement& e, bool subrole) {
  auto role = nodes_.role(e);
  if (!role.ok()) return fail(role.error);
  AtspiStates states;
  if (role_needs_states(role.value)) {
    auto s = nodes_.states(e);
    if (!s.ok()) return fail(s.error);
    states = s.value;
  }
  AxRoleNames names = ax_role_names(role.value, states);
  std::string_view answer = subrole ? names.subrole : names.role;
  // An empty name means the mapping has no such word for this role; the caller gets NoValue rather
  // than an empty string.
  if (answer.empty()) return fail(AxError::NoValue);
  return AxResult{AxError::Ok, std::string(answer)};
}

AxResult AtspiAccessibility::read_text_value(const AtspiElement& e) {
  auto role = nodes_.role(e);
  if (!role.ok()) return fail(role.error);
  // A password field's text never leaves it (toolkits show it as bullets anyway).
  if (is_secret_role(role.value)) return fail(AxError::NoValue);
  auto count = nodes_.character_count(e);
  // An element without text may still have a number, so that is tried instead. The value is
  // therefore a string for text elements and a double for the others.
  if (count.error == AxError::AttributeUnsupported)
    return from(nodes_.current_value(e), [](double v) { return AxValue(v); });
  if (!count.ok()) return fail(count.error);
  // A text over the limit is refused whole rather than cut, so a caller never takes a part of it
  // for the full value.
  if (count.value < 0 || count.value > AtspiNodes::kMaxTextCharacters) return fail(AxError::NoValue);
  return from(nodes_.text(e, 0, count.value), [](std::string t) { return AxValue(std::move(t)); });
}

AxResult AtspiAccessibility::read_placeholder(const AtspiElement& e) {
  // The answers keep the order of the names asked for: [0] is the placeholder itself, [1] tells
  // where the element's name came from.
  auto found = nodes_.object_attributes(e, {kPlaceholderAttribute, kNameSourceAttribute});
  if (!found.ok()) return fail(found.error);
  if (found.value[0]) return AxResult{AxError::Ok, std::move(*found.value[0])};
  // Web content names an unlabelled field after its placeholder and says so.
  if (found.value[1] != std::string(kNameFromPlaceholder)) return fail(AxError::NoValue);
  auto name = nodes_.name(e);
  if (!name.ok()) return fail(name.error);
  return AxResult{AxError::Ok, std::move(name.value)};
}

AxResult AtspiAccessibility::read_insertion_line(const AtspiElement& e) {
  auto caret = nodes_.caret_offset(e);
  if (!caret.ok()) return fail(caret.error);
  if (caret.value > AtspiNodes::kMaxTextCharacters) return fail(AxError::NoValue);
  auto before = nodes_.text(e, 0, caret.value);
  if (!before.ok()) return fail(before.error);
  return AxResult{AxError::Ok, static_cast<double>(std::count(before.value.begin(), before.value.end(), '\n'))};
}

AxResult AtspiAccessibility::read_system_wide(const AtspiElement& e, AxAttribute attribute) {
  if (attribute != AxAttribute::FocusedApplication && attribute != AxAttribute::FocusedElement)
    return fail(AxError::AttributeUnsupported);
  // The deadline set on the system-wide element is handed on to the application found, and so
  // applies to the focus search too.
  AtspiRef app = frontmost_application(e);
  if (!app) return fail(AxError::NoValue);
  if (attribute == AxAttribute::FocusedApplication) return AxResult{AxError::Ok, AxElement(app)};
  return element_result(focused_element(*app));
}

AxResult AtspiAccessibility::read(const AtspiElement& e, AxAttribute attribute) {
  if (e.is_system_wide()) return read_system_wide(e, attribute);
  auto with_states = [&](auto pick) -> AxResult {
    auto s = nodes_.states(e);
    if (!s.ok()) return fail(s.error);
    return AxResult{AxError::Ok, pick(s.value)};
  };
  auto text = [](Answer<std::string> a) { return from(std::move(a), [](std::string t) { return AxValue(std::move(t)); }); };
  switch (attribute) {
    case AxAttribute::Role:
      return read_role(e, false);
    case AxAttribute::Subrole:
      return read_role(e, true);
    case AxAttribute::RoleDescription:
      return text(nodes_.localized_role_name(e));
    case AxAttribute::Title:
      return text(nodes_.name(e));
    case AxAttribute::Editable:
      return with_states([](const AtspiStates& s) { return AxValue(state_editable(s)); });
    case AxAttribute::Focused:
      return with_states([](const AtspiStates& s) { return AxValue(state_focused(s)); });
    case AxAttribute::Value:
      return read_text_value(e);
    case AxAttribute::Placeholder:
      return read_placeholder(e);
    case AxAttribute::SelectedTextRange:
      return from(nodes_.selection(e), [](AxRange r) { return AxValue(r); });
    case AxAttribute::InsertionPointLine:
      return read_insertion_line(e);
    case AxAttribute::Position:
      return from(coordinates_.frame(e), [](Rect r) { return AxValue(LogicalPoint{r.x, r.y}); });
    case AxAttribute::Size:
      return from(coordinates_.frame(e), [](Rect r) { return AxValue(LogicalSize{r.width, r.height}); });
    case AxAttribute::Children:
    case AxAttribute::Windows:
      // An application's children are its top-level windows.
      if (attribute == AxAttribute::Windows && !e.is_application()) return fail(AxError::AttributeUnsupported);
      return from(nodes_.children(e), [](std::vector<AtspiRef> kids) {
        return AxValue(std::vector<AxElement>(kids.begin(), kids.end()));
      });
    case AxAttribute::Parent:
      return element_result(nodes_.parent(e));
    case AxAttribute::FocusedElement:
      if (!e.is_application()) return fail(AxError::AttributeUnsupported);
      return element_result(focused_element(e));
    case AxAttribute::FocusedWindow:
    case AxAttribute::MainWindow:
      if (!e.is_application()) return fail(AxError::AttributeUnsupported);
      return element_result(active_window(e));
    case AxAttribute::DomClassList:
      // Web content gives its class attribute as one text; the readers split it.
      return text(nodes_.object_attribute(e, kDomClassAttribute));
    case AxAttribute::DomIdentifier:
      return text(nodes_.object_attribute(e, kDomIdAttribute));
    // FocusedApplication gets here only for an ordinary element, since the system-wide one was
    // answered at the top.
    case AxAttribute::MarkedTextRange:
    case AxAttribute::FocusedApplication:
    case AxAttribute::ManualAccessibility:
      return fail(AxError::AttributeUnsupported);
  }
  // The switch has no default label, so a compiler can warn about an attribute added without a
  // case; this line covers values outside the enum.
  return fail(AxError::AttributeUnsupported);
}

// Invalid means that the handle gave no AT-SPI element, AttributeUnsupported that the name is not
// in the attribute table, so callers can tell a bad element from a missing attribute.
AxResult AtspiAccessibility::copy_attribute(const AxElement& element, const std::string& attribute) {
  const AtspiElement* e = atspi_element(element);
  if (!e) return fail(AxError::Invalid);
  auto known = ax_attribute_named(attribute);
  if (!known) return fail(AxError::AttributeUnsupported);
  return read(*e, *known);
}

AxError AtspiAccessibility::set_attribute(const AxElement& element, const std::string& attribute, const AxValue& value) {
  const AtspiElement* e = atspi_element(element);
  if (!e) return AxError::Invalid;
  auto known = ax_attribute_named(attribute);
  if (!known || e->is_system_wide()) return AxError::AttributeUnsupported;
  // The methods called below reply with a boolean. A reply that arrives but says false becomes
  // CannotComplete, so that an application's refusal is not taken for success.
  auto done = [](BusReply r) {
    if (r.error != AxError::Ok) return r.error;
    GVariant* v = r.value.get();
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE("(b)"))) {
      gboolean ok = FALSE;
      g_variant_get(v, "(b)", &ok);
      return ok ? AxError::Ok : AxError::CannotComplete;
    }
    return AxError::Ok;
  };
  switch (*known) {
    case AxAttribute::Value: {
      const auto* text = std::get_if<std::string>(&value);
      // The text travels as a C string in a D-Bus message: a NUL inside would cut it short, and
      // D-Bus strings must be UTF-8. Both are refused before the variant is built.
      if (!text || text->find('\0') != std::string::npos || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
        return AxError::Invalid;
      return done(nodes_.call(*e, kEditableTextInterface, "SetTextContents", g_variant_new("(s)", text->c_str()),
                              G_VARIANT_TYPE("(b)")));
    }
    case AxAttribute::SelectedTextRange: {
      const auto* range = std::get_if<AxRange>(&value);
      if (!range || range->location < 0 || range->length < 0 || range->location + range->length > INT32_MAX)
        return AxError::Invalid;
      // AT-SPI wants a start and an end offset, both 32-bit, not a start and a length: location 4
      // with length 3 is sent as 4 and 7. The check above keeps the sum within range.
      const auto start = static_cast<gint32>(range->location);
      const auto end = static_cast<gint32>(range->location + range->length);
      // An empty range selects nothing and is carried out as a caret move.
      if (range->length == 0)
        return done(nodes_.call(*e, "org.a11y.atspi.Text", "SetCaretOffset", g_variant_new("(i)", start), G_VARIANT_TYPE("(b)")));
      AxError set = done(nodes_.call(*e, "org.a11y.atspi.Text", "SetSelection", g_variant_new("(iii)", 0, start, end),
                                     G_VARIANT_TYPE("(b)")));
      // SetSelection changes selection 0, which need not exist yet; if it is refused, AddSelection
      // creates one. After a timeout nothing more is sent, as a second request could only wait
      // again.
      if (set == AxError::Ok || set == AxError::Timeout) return set;
      return done(nodes_.call(*e, "org.a11y.atspi.Text", "AddSelection", g_variant_new("(ii)", start, end), G_VARIANT_TYPE("(b)")));
    }
    case AxAttribute::Focused: {
      const auto* flag = std::get_if<bool>(&value);
      if (!flag) return AxError::Invalid;
      // AT-SPI can give an element the focus but has no request for taking it away.
      if (!*flag) return AxError::AttributeUnsupported;
      return done(nodes_.call(*e, "org.a11y.atspi.Component", "GrabFocus", nullptr, G_VARIANT_TYPE("(b)")));
    }
    default:
      return AxError::AttributeUnsupported;
  }
}

bool AtspiAccessibility::is_settable(const AxElement& element, const std::string& attribute) {
  const AtspiElement* e = atspi_element(element);
  if (!e || e->is_system_wide()) return false;
  auto known = ax_attribute_named(attribute);
  // known is an optional: an attribute name that is not in the table matches neither comparison
  // and ends in false.
  if (known == AxAttribute::Value) {
    // Editable alone is not enough: some toolkits take typing but offer no way to set the text.
    auto s = nodes_.states(*e);
    if (!s.ok() || !state_editable(s.value)) return false;
    auto editable_text = nodes_.implements(*e, kEditableTextInterface);
    return editable_text.ok() && editable_text.value;
  }
  // A readable caret shows that the element has the text interface through which set_attribute()
  // moves the caret and selection.
  if (known == AxAttribute::SelectedTextRange) return nodes_.caret_offset(*e).ok();
  return false;
}

Answer<AtspiRef> AtspiAccessibility::deepest_at(const AtspiElement& app, LogicalPoint p) {
  auto windows = nodes_.children(app);
  if (!windows.ok()) return {windows.error, nullptr};
  // The point is sought among the windows' content.
  const auto [x, y] = point_in_units(p, coordinates_.factor_for(app, Placement::Content));
  for (auto& window : windows.value) {
    auto box = coordinates_.frame(*window, Placement::Window);
    if (box.error == AxError::Timeout) return {AxError::Timeout, nullptr};
    // The box is compared with the logical point p, while x and y are the same point in the
    // application's units and serve only for the child requests. The first window containing the
    // point settles the answer; later ones are not tried.
    if (!box.ok() || !box.value.contains(p.x, p.y)) continue;
    // Some toolkits answer the deepest object at once, others one level per request.
    AtspiRef current = window;
    // Each answer becomes the next object to ask. The bound also ends a descent whose answers lead
    // round in a circle.
    for (int depth = 0; depth < kMaxHitDepth; ++depth) {
      auto child = nodes_.child_at_point(*current, x, y);
      if (child.error == AxError::Timeout) return {AxError::Timeout, nullptr};
      // An object that answers with itself is the deepest one; name and path are compared because
      // the answer can be a different element object for the same target. A failed request ends
      // the descent too and keeps what was reached, at least the window.
      if (!child.ok() || (child.value->bus_name == current->bus_name && child.value->path == current->path)) break;
      current = std::move(child.value);
    }
    return {AxError::Ok, current};
  }
  return {AxError::NoValue, nullptr};
}

AxResult AtspiAccessibility::element_at(const AxElement& application, LogicalPoint p) {
  const AtspiElement* e = atspi_element(application);
  // NaN or infinity cannot be placed in any window or converted to the application's units.
  if (!e || !std::isfinite(p.x) || !std::isfinite(p.y)) return fail(AxError::Invalid);
  if (!e->is_system_wide()) return element_result(deepest_at(*e, p));
  // The system-wide element answers for the frontmost application first, then for any other.
  std::vector<AtspiRef> order;
  if (auto front = frontmost_application(*e)) order.push_back(front);
  for (auto& app : applications(*e)) {
    // The frontmost application is already in the list. The bus name is enough to recognise it,
    // since each entry stands for an application's root.
    if (!order.empty() && app->bus_name == order.front()->bus_name) continue;
    auto root = std::make_shared<AtspiElement>(app->bus_name, kAtspiRootPath);
    root->timeout_ms.store(e->timeout_ms.load());
    order.push_back(std::move(root));
  }
  for (auto& app : order) {
    auto hit = deepest_at(*app, p);
    // A miss or a failure, timeouts included, moves on to the next application, so one stuck
    // program does not hide a hit in another.
    if (hit.ok()) return element_result(std::move(hit));
  }
  return fail(AxError::NoValue);
}

void AtspiAccessibility::set_messaging_timeout(const AxElement& element, std::chrono::milliseconds timeout) {
  const AtspiElement* e = atspi_element(element);
  // A zero or negative timeout leaves the previous deadline in force.
  if (!e || timeout.count() <= 0) return;
  // Capping at one minute before the cast keeps the count within an int. On the system-wide
  // element the timeout also becomes the default of nodes_.
  e->timeout_ms.store(static_cast<int>(std::min<long long>(timeout.count(), 60000)));
  if (e->is_system_wide()) nodes_.set_default_timeout(timeout);
}

std::optional<int> AtspiAccessibility::pid_of(const AxElement& element) {
  const AtspiElement* e = atspi_element(element);
  if (!e || e->is_system_wide()) return std::nullopt;
  return bus_.pid_of(e->bus_name);
}

// Identity is the bus name plus the object path, whichever element objects hold them. A handle
// without an AT-SPI element equals nothing, not even itself.
bool AtspiAccessibility::same_element(const AxElement& a, const AxElement& b) {
  const AtspiElement* x = atspi_element(a);
  const AtspiElement* y = atspi_element(b);
  return x && y && x->bus_name == y->bus_name && x->path == y->path;
}

std::optional<int> AtspiAccessibility::create_observer(int pid, ObserverCallback callback) {
  static const AtspiElement defaults("", "");
  AtspiRef app = application_ref(pid, defaults);
  if (!app) return std::nullopt;
  // The observer gets both the pid and the bus name found now; from the pid, the source set in the
  // constructor can look the name up again.
  return observers_.create(pid, app->bus_name, std::move(callback));
}

bool AtspiAccessibility::add_notification(int observer, const AxElement& element, AxNotification notification) {
  const AtspiElement* e = atspi_element(element);
  if (!e || e->is_system_wide()) return false;
  // Only the bus name is handed on, not the object path, so the registration covers the
  // application and cannot single out this element.
  return observers_.add(observer, e->bus_name, notification);
}

void AtspiAccessibility::remove_observer(int observer) { observers_.remove(observer); }

void AtspiAccessibility::run_loop_slice(std::chrono::milliseconds slice) { observers_.run_slice(slice); }

}  // namespace kivo::platform::linux_desktop
