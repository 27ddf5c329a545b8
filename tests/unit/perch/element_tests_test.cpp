// The element tests: overlays, combo boxes, shells, chat histories, thumbnails, composers, Monaco
// code tabs, terminals, caret signals, the editable text reader and the manual-accessibility switch.
#include <gtest/gtest.h>

#include "ax_scene.hpp"
#include "perch/composer_tests.hpp"
#include "perch/overlay_tests.hpp"

namespace kivo::window_perch {
namespace {

using testing::AxScene;
using Classes = std::vector<std::string>;

// Each token must be judged on more than whether it contains a known word: "menu" is an overlay
// while "menubar-item" is not, and "popover-content" is while "popover-anchor" is not. Loosening
// the match to a plain substring search would fail the negative cases here.
TEST(OverlaySemantics, ClassTokens) {
  struct Case {
    const char* token;
    bool overlay;
  };
  // The role is a plain AXGroup and the other signals are absent, so the class token alone
  // decides. "Radix-Popper-Content" also pins that capitals in a token do not prevent a match.
  for (const Case& c : {Case{"popover-content", true}, Case{"popover-anchor", false}, Case{"tooltip-anchor", false},
                        Case{"cmdk-root", false}, Case{"listbox-option-3", true}, Case{"model-listbox", true},
                        Case{"menu", true}, Case{"menubar-item", false}, Case{"Radix-Popper-Content", true},
                        Case{"dropdown-container-x", false}, Case{"portal", true}, Case{"portal-host", false}})
    EXPECT_EQ(is_transient_overlay_semantics("AXGroup", std::nullopt, {c.token}, std::nullopt), c.overlay) << c.token;
  // With an empty class list, one other signal is enough by itself: the role here, the subrole
  // next, then the value in the last argument. The "main" case shows that merely having such a
  // value does not make an overlay.
  EXPECT_TRUE(is_transient_overlay_semantics("AXMenu", std::nullopt, {}, std::nullopt));
  EXPECT_TRUE(is_transient_overlay_semantics("AXGroup", std::string("AXFloatingWindow"), {}, std::nullopt));
  EXPECT_TRUE(is_transient_overlay_semantics("AXGroup", std::nullopt, {}, std::string("dialog")));
  EXPECT_FALSE(is_transient_overlay_semantics("AXGroup", std::nullopt, {}, std::string("main")));
}

// A veto by name comes before the signs of editability, and with no veto a single sign is enough.
// When no sign is present the answer is no, so a plain picker is not taken for an input.
TEST(OverlaySemantics, ComboBoxes) {
  // editable, settable, caret hint, editable child, classes, identifier
  EXPECT_FALSE(is_editable_combobox_semantics(true, true, true, true, {"model-picker"}, std::nullopt));
  // A settable value would normally speak for editing, but "dropdown-trigger" inside the
  // identifier overrules it.
  EXPECT_FALSE(is_editable_combobox_semantics(std::nullopt, true, false, false, {}, std::string("x-dropdown-trigger")));
  // These three cases leave the editable flag unknown and switch on one sign at a time: the caret
  // hint, an editable child, then an editor class matched by its beginning.
  EXPECT_TRUE(is_editable_combobox_semantics(std::nullopt, false, true, false, {}, std::nullopt));
  EXPECT_TRUE(is_editable_combobox_semantics(std::nullopt, false, false, true, {}, std::nullopt));
  EXPECT_TRUE(is_editable_combobox_semantics(std::nullopt, false, false, false, {"ProseMirror-x"}, std::nullopt));
  // An identifier that reads "composer" does not stand in for a sign of editing when every flag is
  // false.
  EXPECT_FALSE(is_editable_combobox_semantics(false, false, false, false, {}, std::string("composer")));
}

// The size limit depends on the kind of name. "pane-body" is a shell even at 50, "panel" needs at
// least 240, and "root" needs a size that depends on the second number.
TEST(OverlaySemantics, LayoutShells) {
  EXPECT_TRUE(is_layout_panel_or_viewport_shell({"pane-body"}, std::nullopt, 50, 900));
  EXPECT_FALSE(is_layout_panel_or_viewport_shell({"panel"}, std::nullopt, 239, 900));
  EXPECT_TRUE(is_layout_panel_or_viewport_shell({"panel"}, std::nullopt, 240, 900));
  // Both names are exempt at 500, well over the 240 that makes a bare "panel" a shell. Without the
  // exemption the card around a chat input would be thrown away as layout.
  EXPECT_FALSE(is_layout_panel_or_viewport_shell({"chat-input-panel"}, std::nullopt, 500, 900));
  EXPECT_FALSE(is_layout_panel_or_viewport_shell({"@container/request-card"}, std::nullopt, 500, 900));
  // For "root" the limit lies above 400 and at or below 500 when the second number is 900, yet it
  // is exactly 260 when that number is 400. That is 65 percent of 400, whereas 500 of 900 is only
  // about 56 percent, so one fixed ratio cannot replace the rule.
  EXPECT_TRUE(is_layout_panel_or_viewport_shell({}, std::string("root"), 500, 900));
  EXPECT_FALSE(is_layout_panel_or_viewport_shell({}, std::string("root"), 400, 900));
  EXPECT_TRUE(is_layout_panel_or_viewport_shell({}, std::string("root"), 260, 400));
  EXPECT_FALSE(is_layout_panel_or_viewport_shell({}, std::string("root"), 259, 400));
}

// True means a chat input and false a code tab. A chat marker listed ahead of the editor part
// wins, and an empty chain counts as chat, so a code tab needs positive evidence. "read-only" on
// the node itself overrules even an inline-chat ancestor.
TEST(MonacoChain, ChatInputsAndCodeTabs) {
  using A = MonacoAncestor;
  EXPECT_FALSE(classify_monaco_ancestor_chain({"monaco-editor"}, {A{{"x"}, std::nullopt}, A{{"workbench.parts.editor"}, {}}}));
  EXPECT_TRUE(classify_monaco_ancestor_chain({"monaco-editor"}, {A{{"inline-chat-widget"}, {}}, A{{"workbench.parts.editor"}, {}}}));
  EXPECT_TRUE(classify_monaco_ancestor_chain({"monaco-editor"}, {A{{}, std::string("workbench.panel.chat")}}));
  EXPECT_TRUE(classify_monaco_ancestor_chain({"monaco-editor"}, {}));
  EXPECT_FALSE(classify_monaco_ancestor_chain({"monaco-editor", "read-only"}, {A{{"inline-chat"}, {}}}));
  // An ancestor with both kinds counts as chat.
  EXPECT_TRUE(classify_monaco_ancestor_chain({"inputarea"}, {A{{"editor-instance composer"}, {}}}));
}

// The window's initializer uses the scene, so the scene must stay declared first. GoogleTest
// builds a new fixture for each test, so nodes and recorded writes do not carry over.
class ElementTests : public ::testing::Test {
 protected:
  AxScene s;
  platform::sim::SimAxNodePtr window = s.app_window(20, "Cursor", {0, 100, 1200, 900}, 7);
};

// The rectangle is passed in and not taken from the node, which lets one field stand for several
// sizes. The last two arguments are the window's top and height, 100 and 900 as in the fixture.
TEST_F(ElementTests, ComposerSizeStripAndRoles) {
  auto r = s.reader();
  auto field = s.node(window, "AXTextField", {100, 700, 95, 40});
  EXPECT_FALSE(is_editable_composer_node(r, field, {100, 700, 95, 40}, 100, 900));
  // One more unit of width turns the answer, since 95 fails and 96 passes. The node's own frame is
  // still 95 wide, so this also proves that the passed rectangle is the one measured.
  EXPECT_TRUE(is_editable_composer_node(r, field, {100, 700, 96, 18}, 100, 900));
  // The top strip of a tall window.
  EXPECT_FALSE(is_editable_composer_node(r, field, {100, 130, 400, 40}, 100, 900));
  // The top is again 30 below the window's top, but a height of 130 lifts the box out of the strip
  // rule. In the next case the window is only 300 high, and the 40-high box passes too.
  EXPECT_TRUE(is_editable_composer_node(r, field, {100, 130, 400, 130}, 100, 900));
  EXPECT_TRUE(is_editable_composer_node(r, field, {100, 130, 400, 40}, 100, 300));

  // The secure subrole must win over every positive sign, so this field also carries an editor
  // class and an explicit editable flag.
  auto secure = s.node(window, "AXTextField", {100, 700, 400, 40}, {"ProseMirror"});
  secure->attributes["AXSubrole"] = std::string("AXSecureTextField");
  secure->attributes["AXEditable"] = true;
  EXPECT_FALSE(is_editable_composer_node(r, secure, {100, 700, 400, 40}, 100, 900));

  // Four generic groups differ in a single sign each. The editor class matches whatever its case,
  // a settable AXValue or an editable subrole is enough, but "ProseMirror-focused" alone is a
  // state class and does not count.
  auto upper = s.node(window, "AXGroup", {100, 700, 400, 40}, {"PROSEMIRROR"});
  auto focused_only = s.node(window, "AXGroup", {100, 700, 400, 40}, {"ProseMirror-focused"});
  auto settable_group = s.node(window, "AXGroup", {100, 700, 400, 40});
  settable_group->settable = {"AXValue"};
  auto editable_sub = s.node(window, "AXGroup", {100, 700, 400, 40});
  editable_sub->attributes["AXSubrole"] = std::string("AXContentEditable");
  EXPECT_TRUE(is_editable_composer_node(r, upper, {100, 700, 400, 40}, 100, 900));
  EXPECT_FALSE(is_editable_composer_node(r, focused_only, {100, 700, 400, 40}, 100, 900));
  EXPECT_TRUE(is_editable_composer_node(r, settable_group, {100, 700, 400, 40}, 100, 900));
  EXPECT_TRUE(is_editable_composer_node(r, editable_sub, {100, 700, 400, 40}, 100, 900));
}

TEST_F(ElementTests, MonacoCodeTabsByAncestry) {
  auto r = s.reader();
  auto editor_part = s.node(window, "AXGroup", {0, 100, 1200, 900}, {"workbench.parts.editor"});
  // The unmarked group between the text area and the editor part makes the climb go past a parent
  // that says nothing.
  auto group = s.node(editor_part, "AXGroup", {0, 100, 1200, 900});
  auto code = s.node(group, "AXTextArea", {0, 100, 1200, 900}, {"monaco-editor"});
  EXPECT_TRUE(is_monaco_code_tab_editor(r, code));

  // The inline chat sits inside the editor part, so both markers are above its input. The nearer
  // chat marker has to decide, or chat boxes embedded in the editor would be lost.
  auto chat = s.node(editor_part, "AXGroup", {0, 600, 600, 300}, {"inline-chat"});
  auto chat_input = s.node(chat, "AXTextArea", {0, 800, 600, 60}, {"monaco-editor"});
  EXPECT_FALSE(is_monaco_code_tab_editor(r, chat_input));

  auto plain = s.node(window, "AXTextArea", {0, 800, 600, 60}, {"monaco-editor"});
  EXPECT_FALSE(is_monaco_code_tab_editor(r, plain));  // no marker on any ancestor
  // Same parent and frame as the chat input above; the added "read-only" class is what turns the
  // answer to code tab.
  auto readonly = s.node(chat, "AXTextArea", {0, 800, 600, 60}, {"monaco-editor", "read-only"});
  EXPECT_TRUE(is_monaco_code_tab_editor(r, readonly));

  // Monaco only four levels up: the climb gives up after three unmarked ancestors.
  auto m = s.node(editor_part, "AXGroup", {0, 100, 1200, 900}, {"monaco-editor"});
  auto a1 = s.node(m, "AXGroup", {0, 100, 1200, 900});
  auto a2 = s.node(a1, "AXGroup", {0, 100, 1200, 900});
  auto a3 = s.node(a2, "AXGroup", {0, 100, 1200, 900});
  // This node has no Monaco class of its own, so the answer rests on finding one above it. The
  // editor part is an ancestor too, but it does not help once that search has ended.
  auto deep = s.node(a3, "AXTextArea", {0, 800, 600, 60});
  EXPECT_FALSE(is_monaco_code_tab_editor(r, deep));
}

TEST_F(ElementTests, TerminalMarkupWithinSixAncestors) {
  auto r = s.reader();
  auto wrapper = s.node(window, "AXGroup", {0, 100, 1200, 900}, {"xterm-screen"});
  auto parent = wrapper;
  // Two groups put the input three levels below the wrapper. The later loop adds four more to the
  // same chain, which makes seven, one past the limit of six.
  for (int i = 0; i < 2; ++i) parent = s.node(parent, "AXGroup", {0, 100, 1200, 900});
  auto near_input = s.node(parent, "AXTextArea", {0, 800, 600, 60});
  EXPECT_TRUE(has_terminal_dom_or_ancestor(r, near_input));  // wrapper three levels up
  for (int i = 0; i < 4; ++i) parent = s.node(parent, "AXGroup", {0, 100, 1200, 900});
  auto far_input = s.node(parent, "AXTextArea", {0, 800, 600, 60});
  EXPECT_FALSE(has_terminal_dom_or_ancestor(r, far_input));  // seven levels up
  // No class is set here: the role description on the node itself is enough, found inside a longer
  // phrase and regardless of case.
  auto described = s.node(window, "AXGroup", {0, 100, 10, 10});
  described->attributes["AXRoleDescription"] = std::string("Integrated TERMINAL");
  EXPECT_TRUE(has_terminal_dom_or_ancestor(r, described));
}

// The last argument changes the level: a selected range gives 3 with it and 1 without, while
// marked text gives 3 with it and 0 without. A placeholder is worth 1.
TEST_F(ElementTests, CaretLevelsAndComposition) {
  auto r = s.reader();
  auto placeholder = s.node(window, "AXTextArea", {0, 800, 600, 60});
  placeholder->attributes["AXPlaceholderValue"] = std::string("Ask anything");
  auto ranged = s.node(window, "AXTextArea", {0, 800, 600, 60});
  ranged->attributes["AXSelectedTextRange"] = platform::AxRange{0, 0};
  auto marked = s.node(window, "AXTextArea", {0, 800, 600, 60});
  marked->attributes["AXMarkedTextRange"] = platform::AxRange{0, 2};
  // A marked range of length 0 means no composition is under way, so it yields neither a caret
  // signal nor a composing state, wherever it is located.
  auto empty_mark = s.node(window, "AXTextArea", {0, 800, 600, 60});
  empty_mark->attributes["AXMarkedTextRange"] = platform::AxRange{3, 0};
  EXPECT_EQ(probe_ax_caret_signal(r, placeholder, true), 1);
  EXPECT_EQ(probe_ax_caret_signal(r, ranged, false), 1);
  EXPECT_EQ(probe_ax_caret_signal(r, ranged, true), 3);
  EXPECT_EQ(probe_ax_caret_signal(r, marked, true), 3);
  EXPECT_EQ(probe_ax_caret_signal(r, marked, false), 0);
  EXPECT_EQ(probe_ax_caret_signal(r, empty_mark, true), 0);
  EXPECT_TRUE(read_ax_marked_ime_composing(r, marked));
  EXPECT_FALSE(read_ax_marked_ime_composing(r, empty_mark));
}

TEST_F(ElementTests, EditableTextFallsBackToStaticTexts) {
  auto r = s.reader();
  auto view = s.node(window, "AXTextArea", {0, 800, 600, 60});
  // An empty value is treated like a missing one, which sends the reader to the descendants. Texts
  // are gathered in tree order, including the one nested in a paragraph, and joined by a newline.
  view->attributes["AXValue"] = std::string();
  auto p1 = s.node(view, "AXParagraph", {0, 800, 600, 20});
  s.node(p1, "AXStaticText", {0, 800, 600, 20})->attributes["AXValue"] = std::string("first line");
  s.node(view, "AXStaticText", {0, 820, 600, 20})->attributes["AXValue"] = std::string("second line");
  EXPECT_EQ(read_editable_text_value(r, view), "first line\nsecond line");

  // 32766 characters is the longest value accepted here; one more and the value is dropped whole,
  // not cut short.
  view->attributes["AXValue"] = std::string(32766, 'x');
  EXPECT_EQ(read_editable_text_value(r, view)->size(), 32766u);
  view->attributes["AXValue"] = std::string(32767, 'x');  // refused: the descendants are read instead
  EXPECT_EQ(read_editable_text_value(r, view), "first line\nsecond line");
  // With neither a value nor static texts the result is empty, which callers can tell apart from a
  // string.
  auto nothing = s.node(window, "AXTextArea", {0, 800, 600, 60});
  EXPECT_FALSE(read_editable_text_value(r, nothing));
}

TEST_F(ElementTests, ManualAccessibilitySwitchOnly) {
  auto r = s.reader();
  s.desk.accessibility.app_node(20)->needs_manual_accessibility = true;
  // Zero and negative process ids must be turned away before any write, which the empty write log
  // confirms.
  set_electron_ax_manual_flags(r, 0);
  set_electron_ax_manual_flags(r, -1);
  EXPECT_TRUE(s.desk.accessibility.writes().empty());
  set_electron_ax_manual_flags(r, 20);
  EXPECT_EQ(s.desk.accessibility.writes(), (std::vector<std::string>{"20 AXManualAccessibility"}));
  // Without accessibility trust the call must not write at all, so the count stays at the one
  // write made earlier.
  s.desk.accessibility.set_trusted(false);
  set_electron_ax_manual_flags(r, 20);
  EXPECT_EQ(s.desk.accessibility.writes().size(), 1u);
}

TEST_F(ElementTests, OverlayClimbStopsAtWebArea) {
  auto r = s.reader();
  auto menu = s.node(window, "AXMenu", {0, 100, 300, 300});
  // Two plain groups separate the field from the menu, so looking at the direct parent alone would
  // miss it.
  auto g = s.node(s.node(menu, "AXGroup", {0, 100, 300, 300}), "AXGroup", {0, 100, 300, 300});
  auto in_menu = s.node(g, "AXTextField", {0, 100, 200, 30});
  EXPECT_TRUE(is_inside_transient_overlay(r, in_menu));
  // The web area is itself inside the menu. The climb from the field reaches it first and stops,
  // so the menu above is not seen.
  auto web = s.node(menu, "AXWebArea", {0, 100, 300, 300});
  auto in_web = s.node(s.node(web, "AXGroup", {0, 100, 300, 300}), "AXTextField", {0, 100, 200, 30});
  EXPECT_FALSE(is_inside_transient_overlay(r, in_web));

  auto picker = s.node(window, "AXComboBox", {0, 100, 200, 30});
  EXPECT_TRUE(is_transient_overlay_node(r, picker));  // no editable sign at all
  // A placeholder alone is enough to make the combo box count as an input and no longer as an
  // overlay.
  picker->attributes["AXPlaceholderValue"] = std::string("Search");
  EXPECT_FALSE(is_transient_overlay_node(r, picker));
  // The picker class vetoes the box even though it now has both a placeholder and a settable
  // value.
  picker->attributes["AXDOMClassList"] = std::string("model-picker");
  picker->settable = {"AXValue"};
  EXPECT_FALSE(is_editable_combobox_node(r, picker));
}

// A separate scene gives a window at the origin, 1000 high, so the numbers read as thousandths of
// it. The four numbers passed are the node's top and height, then the window's.
TEST_F(ElementTests, ChatHistoryGeometry) {
  AxScene t;
  auto w = t.app_window(30, "Chat", {0, 0, 1400, 1000}, 2);
  auto r = t.reader();
  auto list = t.node(w, "AXList", {0, 300, 800, 200});
  auto scroll = t.node(w, "AXScrollArea", {0, 50, 800, 100});
  auto group = t.node(w, "AXGroup", {0, 100, 800, 320});
  auto tall = t.node(w, "AXGroup", {0, 300, 800, 420});
  auto listbox = t.node(w, "AXListBox", {0, 0, 800, 900});
  // The list is taller than the scroll area below, 200 against 100, yet it fails because it starts
  // at 300 and not near the top at 50.
  EXPECT_FALSE(is_chat_history_scroll_node(r, list, false, 300, 200, 0, 1000));
  EXPECT_TRUE(is_chat_history_scroll_node(r, scroll, false, 50, 100, 0, 1000));
  // For this 320-high group the flag decides. From 420 up, 42 percent of the window, the height
  // suffices with or without it, and 419 fails both ways.
  EXPECT_TRUE(is_chat_history_scroll_node(r, group, true, 100, 320, 0, 1000));
  EXPECT_FALSE(is_chat_history_scroll_node(r, group, false, 100, 320, 0, 1000));
  EXPECT_TRUE(is_chat_history_scroll_node(r, tall, false, 300, 420, 0, 1000));
  EXPECT_TRUE(is_chat_history_scroll_node(r, tall, true, 300, 420, 0, 1000));
  EXPECT_FALSE(is_chat_history_scroll_node(r, tall, false, 300, 419, 0, 1000));
  EXPECT_FALSE(is_chat_history_scroll_node(r, tall, true, 300, 419, 0, 1000));
  // A list box is refused even at 900 of 1000, so its role outweighs its size.
  EXPECT_FALSE(is_chat_history_scroll_node(r, listbox, false, 0, 900, 0, 1000));
  // The request-card class rescues a group that counted as history at this very size a few lines
  // earlier.
  tall->attributes["AXDOMClassList"] = std::string("x @container/request-card");
  EXPECT_FALSE(is_chat_history_scroll_node(r, tall, false, 300, 420, 0, 1000));
}

TEST_F(ElementTests, ThumbnailDepth) {
  // The image is two levels below the group, so a depth of 2 reaches it and a depth of 1 stops at
  // the button.
  auto r = s.reader();
  auto group = s.node(window, "AXGroup", {0, 100, 300, 60});
  auto button = s.node(group, "AXButton", {0, 100, 60, 60});
  s.node(button, "AXImage", {0, 100, 32, 32});
  EXPECT_TRUE(contains_thumbnail(r, group, 2));
  EXPECT_FALSE(contains_thumbnail(r, group, 1));
  // Both sides have to be large enough: 32 by 32 passed above, while 31 by 40 fails on its width
  // alone.
  auto small = s.node(window, "AXImage", {0, 100, 31, 40});
  EXPECT_FALSE(contains_thumbnail(r, small, 2));
}

}  // namespace
}  // namespace kivo::window_perch
