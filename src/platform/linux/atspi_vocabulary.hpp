#pragma once
// The one place where AT-SPI's model meets the vocabulary the perching code speaks: roles and
// states become "AXRole"/"AXSubrole" names, attribute names become what to ask AT-SPI, and event
// signals become notifications. Nothing else in the program knows AT-SPI role numbers.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/accessibility.hpp"

namespace kivo::platform::linux_desktop {

// An AT-SPI state set as the two 32-bit words GetState answers.
struct AtspiStates {
  std::array<std::uint32_t, 2> words{0, 0};
  bool has(int state) const {
    return state >= 0 && state < 64 && (words[static_cast<std::size_t>(state / 32)] >> (state % 32)) & 1u;
  }
};

// The states the attributes and searches read.
bool state_focused(const AtspiStates& s);
bool state_editable(const AtspiStates& s);
bool state_active(const AtspiStates& s);
bool state_showing(const AtspiStates& s);
bool state_defunct(const AtspiStates& s);
// The state set a focused-element search matches.
AtspiStates focused_state_set();

struct AxRoleNames {
  std::string_view role;     // "AXTextArea", ... ; "AXUnknown" for roles without a counterpart
  std::string_view subrole;  // empty when none
};

AxRoleNames ax_role_names(std::uint32_t atspi_role, const AtspiStates& states);
// Text roles whose AX role depends on their states (single or multi line).
bool role_needs_states(std::uint32_t atspi_role);
// Roles whose text is never handed out (password fields).
bool is_secret_role(std::uint32_t atspi_role);
// Roles that stand for top-level windows of an application.
bool is_window_role(std::uint32_t atspi_role);

// How a toolkit gives extents on a scaled display: in the screen pixels AT-SPI defines, in its own
// logical units (it scales itself with the session), or in logical units for its top-level
// windows and screen pixels for everything inside them.
enum class ExtentUnits { Pixels, Logical, LogicalWindows };
ExtentUnits extent_units_of(std::string_view toolkit_name);

// What each attribute name of the interface asks of AT-SPI.
enum class AxAttribute {
  Role,
  Subrole,
  RoleDescription,
  Title,
  Editable,
  Focused,
  Value,
  Placeholder,
  SelectedTextRange,
  InsertionPointLine,
  MarkedTextRange,
  Position,
  Size,
  Children,
  Parent,
  FocusedElement,
  FocusedWindow,
  MainWindow,
  Windows,
  DomClassList,
  DomIdentifier,
  FocusedApplication,
  ManualAccessibility,
};
std::optional<AxAttribute> ax_attribute_named(std::string_view name);

// Object attributes (GetAttributes) that carry the web content's DOM facts and the placeholder.
inline constexpr std::string_view kDomClassAttribute = "class";
inline constexpr std::string_view kDomIdAttribute = "id";
inline constexpr std::string_view kPlaceholderAttribute = "placeholder-text";
// Where web content's accessible name came from; "placeholder" makes the name the placeholder.
inline constexpr std::string_view kNameSourceAttribute = "name-from";
inline constexpr std::string_view kNameFromPlaceholder = "placeholder";

// The notification an AT-SPI event signal stands for: interface "org.a11y.atspi.Event.<kind>",
// member, and detail (the first argument, e.g. "focused" for StateChanged).
std::optional<AxNotification> ax_notification_of(std::string_view interface_name, std::string_view member,
                                                 std::string_view detail, std::int32_t detail1);
// The event names the registry must hear of before toolkits send the matching signals. Window
// activation is asked for from the connection on (Chromium keeps its windows' "active" state, by
// which the focused element is found, only while someone listens); the rest only while an observer
// watches an application: every toolkit on the desktop sends what anyone registered, for each
// change of its text, bounds and properties.
inline constexpr std::array<std::string_view, 2> kActivationEvents = {"window:activate", "window:deactivate"};
inline constexpr std::array<std::string_view, 6> kObservedEvents = {
    "object:state-changed:focused", "object:state-changed:defunct", "object:bounds-changed",
    "object:text-changed",          "object:property-change",       "window:destroy"};

}  // namespace kivo::platform::linux_desktop
