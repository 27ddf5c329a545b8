/*
 * Translates AT-SPI's role numbers, state bits, toolkit names and event signals into the AX names
 * and enums the callers work with. The functions keep no mutable state: each answer depends on the
 * arguments and constant tables alone. For a role, role_needs_states tells whether the element's
 * states matter, and ax_role_names then turns both into a role and subrole. Text roles are decided
 * in code from the states, the other roles by a table. Attribute names and signals without a
 * counterpart give nullopt, unmapped roles give "AXUnknown".
 */
#include "platform/linux/atspi_vocabulary.hpp"

#include <atspi/atspi-constants.h>

#include <string>
#include <unordered_map>

namespace kivo::platform::linux_desktop {
namespace {

// The views point at string literals, so the names ax_role_names copies out of this table stay
// valid for the life of the program.
struct RoleEntry {
  AtspiRole role;
  std::string_view ax_role;
  std::string_view ax_subrole;
};

// Text roles are settled by their states (below); everything else is this table.
constexpr RoleEntry kRoles[] = {
    {ATSPI_ROLE_APPLICATION, "AXApplication", ""},
    {ATSPI_ROLE_FRAME, "AXWindow", "AXStandardWindow"},
    {ATSPI_ROLE_WINDOW, "AXWindow", "AXStandardWindow"},
    {ATSPI_ROLE_DIALOG, "AXWindow", "AXDialog"},
    {ATSPI_ROLE_ALERT, "AXWindow", "AXDialog"},
    {ATSPI_ROLE_FILE_CHOOSER, "AXWindow", "AXDialog"},
    {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea", ""},
    {ATSPI_ROLE_DOCUMENT_FRAME, "AXWebArea", ""},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton", ""},
    {ATSPI_ROLE_TOGGLE_BUTTON, "AXCheckBox", "AXToggle"},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox", ""},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton", ""},
    {ATSPI_ROLE_COMBO_BOX, "AXComboBox", ""},
    {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor", ""},
    {ATSPI_ROLE_LINK, "AXLink", ""},
    {ATSPI_ROLE_MENU, "AXMenu", ""},
    {ATSPI_ROLE_POPUP_MENU, "AXMenu", ""},
    {ATSPI_ROLE_MENU_BAR, "AXMenuBar", ""},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem", ""},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem", ""},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem", ""},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea", ""},
    {ATSPI_ROLE_VIEWPORT, "AXScrollArea", ""},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar", ""},
    {ATSPI_ROLE_LABEL, "AXStaticText", ""},
    {ATSPI_ROLE_STATIC, "AXStaticText", ""},
    {ATSPI_ROLE_HEADING, "AXHeading", ""},
    {ATSPI_ROLE_IMAGE, "AXImage", ""},
    {ATSPI_ROLE_LIST, "AXList", ""},
    {ATSPI_ROLE_LIST_BOX, "AXList", ""},
    {ATSPI_ROLE_TABLE, "AXTable", ""},
    {ATSPI_ROLE_TREE, "AXOutline", ""},
    {ATSPI_ROLE_TREE_TABLE, "AXOutline", ""},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup", ""},
    {ATSPI_ROLE_PAGE_TAB, "AXRadioButton", "AXTabButton"},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar", ""},
    {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup", ""},
    {ATSPI_ROLE_TERMINAL, "AXTextArea", "AXTerminal"},
    {ATSPI_ROLE_PANEL, "AXGroup", ""},
    {ATSPI_ROLE_FILLER, "AXGroup", ""},
    {ATSPI_ROLE_SECTION, "AXGroup", ""},
    {ATSPI_ROLE_PARAGRAPH, "AXGroup", ""},
    {ATSPI_ROLE_FORM, "AXGroup", ""},
    {ATSPI_ROLE_GROUPING, "AXGroup", ""},
    {ATSPI_ROLE_ARTICLE, "AXGroup", ""},
    {ATSPI_ROLE_LANDMARK, "AXGroup", ""},
    {ATSPI_ROLE_BLOCK_QUOTE, "AXGroup", ""},
    {ATSPI_ROLE_HEADER, "AXGroup", ""},
    {ATSPI_ROLE_FOOTER, "AXGroup", ""},
    {ATSPI_ROLE_EMBEDDED, "AXGroup", ""},
    {ATSPI_ROLE_INTERNAL_FRAME, "AXGroup", ""},
    {ATSPI_ROLE_ROOT_PANE, "AXGroup", ""},
    {ATSPI_ROLE_LAYERED_PANE, "AXGroup", ""},
    {ATSPI_ROLE_GLASS_PANE, "AXGroup", ""},
    {ATSPI_ROLE_OPTION_PANE, "AXGroup", ""},
    {ATSPI_ROLE_TOOL_TIP, "AXHelpTag", ""},
    {ATSPI_ROLE_STATUS_BAR, "AXGroup", ""},
    {ATSPI_ROLE_NOTIFICATION, "AXGroup", ""},
};

// Both ax_role_names and role_needs_states rely on this list, which keeps them in step. A role
// listed here never reaches kRoles, so a table row for it would have no effect.
bool is_text_role(std::uint32_t role) {
  switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool state_focused(const AtspiStates& s) { return s.has(ATSPI_STATE_FOCUSED); }
// Read-only wins when a toolkit sets both bits: EDITABLE together with READ_ONLY counts as not
// editable.
bool state_editable(const AtspiStates& s) { return s.has(ATSPI_STATE_EDITABLE) && !s.has(ATSPI_STATE_READ_ONLY); }
bool state_active(const AtspiStates& s) { return s.has(ATSPI_STATE_ACTIVE); }
bool state_showing(const AtspiStates& s) { return s.has(ATSPI_STATE_SHOWING); }
bool state_defunct(const AtspiStates& s) { return s.has(ATSPI_STATE_DEFUNCT); }

// Sets the bit the way AtspiStates::has reads it, word by division and bit by remainder.
// ATSPI_STATE_FOCUSED is 12, so this is word 0, bit 12, and the set becomes {0x1000, 0}.
AtspiStates focused_state_set() {
  AtspiStates s;
  s.words[ATSPI_STATE_FOCUSED / 32] |= 1u << (ATSPI_STATE_FOCUSED % 32);
  return s;
}

AxRoleNames ax_role_names(std::uint32_t atspi_role, const AtspiStates& states) {
  // Must come before the text test: is_text_role accepts password fields too, and there they would
  // lose the secure subrole.
  if (atspi_role == ATSPI_ROLE_PASSWORD_TEXT) return {"AXTextField", "AXSecureTextField"};
  if (is_text_role(atspi_role)) {
    // Toolkits mark single-line fields; a text without the mark (a text view, a rich editor) is
    // a text area.
    if (states.has(ATSPI_STATE_SINGLE_LINE) && !states.has(ATSPI_STATE_MULTI_LINE)) return {"AXTextField", ""};
    // Also the answer for an empty state set and for a field marked both single-line and
    // multi-line, so states that were not read turn a plain entry into a text area.
    return {"AXTextArea", ""};
  }
  // The first matching row wins, so a second row for the same role would be ignored.
  for (const auto& entry : kRoles)
    if (static_cast<std::uint32_t>(entry.role) == atspi_role) return {entry.ax_role, entry.ax_subrole};
  return {"AXUnknown", ""};
}

// Also true for password fields, although ax_role_names settles those without looking at the
// states.
bool role_needs_states(std::uint32_t atspi_role) { return is_text_role(atspi_role); }

bool is_secret_role(std::uint32_t atspi_role) { return atspi_role == ATSPI_ROLE_PASSWORD_TEXT; }

// These are the same roles that kRoles maps to "AXWindow"; a window role added in one place
// belongs in the other as well.
bool is_window_role(std::uint32_t role) {
  return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
         role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

ExtentUnits extent_units_of(std::string_view toolkit_name) {
  // Measured at a session scale of 2: GTK 3 answers every extent as the X geometry halved;
  // Chromium answers its window that way but the page's elements in X pixels.
  if (toolkit_name == "GTK" || toolkit_name == "gtk" || toolkit_name == "GAIL") return ExtentUnits::Logical;
  // Names are compared exactly, including case. With LogicalWindows at scale 2, a window reported
  // 400 wide covers 800 pixels, while a page element reported 400 wide covers 400.
  if (toolkit_name == "Chromium") return ExtentUnits::LogicalWindows;
  // An unknown or empty toolkit name ends here, so its extents are taken unscaled.
  return ExtentUnits::Pixels;
}

std::optional<AxAttribute> ax_attribute_named(std::string_view name) {
  // Built on the first call and constant afterwards; C++ guarantees that concurrent first calls
  // build it once. The keys view literals, so they outlive the table.
  static const std::unordered_map<std::string_view, AxAttribute> table = {
      {"AXRole", AxAttribute::Role},
      {"AXSubrole", AxAttribute::Subrole},
      {"AXRoleDescription", AxAttribute::RoleDescription},
      {"AXTitle", AxAttribute::Title},
      {"AXEditable", AxAttribute::Editable},
      {"AXFocused", AxAttribute::Focused},
      {"AXValue", AxAttribute::Value},
      {"AXPlaceholderValue", AxAttribute::Placeholder},
      {"AXSelectedTextRange", AxAttribute::SelectedTextRange},
      {"AXInsertionPointLineNumber", AxAttribute::InsertionPointLine},
      {"AXMarkedTextRange", AxAttribute::MarkedTextRange},
      {"AXPosition", AxAttribute::Position},
      {"AXSize", AxAttribute::Size},
      {"AXChildren", AxAttribute::Children},
      {"AXParent", AxAttribute::Parent},
      {"AXFocusedUIElement", AxAttribute::FocusedElement},
      {"AXFocusedWindow", AxAttribute::FocusedWindow},
      {"AXMainWindow", AxAttribute::MainWindow},
      {"AXWindows", AxAttribute::Windows},
      {"AXDOMClassList", AxAttribute::DomClassList},
      {"AXDOMIdentifier", AxAttribute::DomIdentifier},
      {"AXFocusedApplication", AxAttribute::FocusedApplication},
      {"AXManualAccessibility", AxAttribute::ManualAccessibility},
  };
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// For StateChanged, detail1 is the new value of the state: 1 when set, 0 when cleared. Signals
// that match no rule give nullopt.
std::optional<AxNotification> ax_notification_of(std::string_view interface_name, std::string_view member,
                                                 std::string_view detail, std::int32_t detail1) {
  if (interface_name == "org.a11y.atspi.Event.Object") {
    // Clearing is ignored, so focus moving from one field to another yields one notification, from
    // the field that gained it, rather than two.
    if (member == "StateChanged" && detail == "focused" && detail1 != 0) return AxNotification::FocusedElementChanged;
    // An object that went away turns defunct before its window (if ever) is destroyed.
    if (member == "StateChanged" && detail == "defunct" && detail1 != 0) return AxNotification::Destroyed;
    // One signal for both; the observer hands it to whichever of Moved and Resized is wanted.
    if (member == "BoundsChanged") return AxNotification::Moved;
    // The detail is not looked at: insertions and deletions both change the value.
    if (member == "TextChanged") return AxNotification::ValueChanged;
    // Registering for property changes brings in changes of other properties too; those fall
    // through to nullopt here.
    if (member == "PropertyChange" && detail == "accessible-value") return AxNotification::ValueChanged;
    return std::nullopt;
  }
  if (interface_name == "org.a11y.atspi.Event.Window") {
    // Losing activation counts as well, so leaving a window is noticed even when no other window
    // of the application becomes active.
    if (member == "Activate" || member == "Deactivate") return AxNotification::FocusedWindowChanged;
    if (member == "Destroy") return AxNotification::Destroyed;
  }
  return std::nullopt;
}

}  // namespace kivo::platform::linux_desktop
