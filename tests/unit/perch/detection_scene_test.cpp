// Full detection and the fast path on simulated applications: a chat application, an editor with a
// chat panel and a code tab, a terminal, a password field, an open menu, a hung application.
#include <gtest/gtest.h>

#include "ax_scene.hpp"
#include "perch/composer_search.hpp"
#include "perch/foreground_probes.hpp"
#include "perch/input_box_query.hpp"
#include "perch/observation_permit.hpp"
#include "perch/perch_detection.hpp"

namespace kivo::window_perch {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimAxNodePtr;
using testing::AxScene;

constexpr int kChatPid = 100;
constexpr Rect kChatWindow{100, 50, 1200, 800};

// A chat application: a conversation above, a thumbnail tray stacked on the composer card, the
// text area inside the card.
struct ChatScene : AxScene {
  ChatScene() {
    window = app_window(kChatPid, "ChatGPT", kChatWindow, 11);
    web = node(window, "AXWebArea", kChatWindow);
    history = node(web, "AXScrollArea", {100, 80, 1200, 540});
    tray = node(web, "AXGroup", {300, 630, 400, 60});
    node(tray, "AXImage", {310, 640, 40, 40});
    card = node(web, "AXGroup", {300, 700, 800, 120});
    input = text_area(card, {320, 720, 760, 40}, true);
    send = node(card, "AXButton", {1040, 770, 40, 40});
    front(kChatPid);
  }
  ForegroundTarget fg() { return foreground(kChatPid, "ChatGPT", kChatWindow, 11); }
  ProbeOutcome detect(DetectionRequest req = {}) {
    req.found_composer_pids = &found;
    return detect_best_perch_target(reader(), state, fg(), req);
  }

  SimAxNodePtr window, web, history, tray, card, input, send;
  std::set<std::int32_t> found;
};

TEST(DetectionScene, ChatComposerCardWithItsTray) {
  ChatScene s;
  auto outcome = s.detect();
  EXPECT_TRUE(outcome.probed);
  EXPECT_EQ(outcome.score, 97);
  EXPECT_EQ(outcome.window, 11u);
  EXPECT_FALSE(outcome.focus_on_control);
  ASSERT_TRUE(outcome.target);
  EXPECT_EQ(outcome.target->box, (InputBox{300, 1100, 630, 820}));
  EXPECT_EQ(outcome.target->source, RimSource::InputBox);
  EXPECT_EQ(outcome.target->perch_x, 844 - 94);
  EXPECT_EQ(outcome.target->perch_y, 630 - 180);
  EXPECT_EQ(outcome.target->app_name, "ChatGPT");
  EXPECT_EQ(s.found, (std::set<std::int32_t>{kChatPid}));

  // The fast path follows the cached composer as the card grows.
  s.card->frame = {300, 660, 800, 160};
  s.input->frame = {320, 680, 760, 80};
  s.tray->frame = {300, 590, 400, 60};
  auto fast = probe_cached_composer_fast_path(s.reader(), s.state, s.fg(), false, std::nullopt);
  ASSERT_TRUE(fast && fast->target);
  EXPECT_EQ(fast->target->box, (InputBox{300, 1100, 590, 820}));  // the tray still tops it
  EXPECT_FALSE(fast->probed);
}

TEST(DetectionScene, FastPathGivesUpOnAnotherWindowAndForgetsAMovedElement) {
  ChatScene s;
  ASSERT_TRUE(s.detect().target);
  auto other = s.foreground(kChatPid, "ChatGPT", kChatWindow, 12);
  EXPECT_FALSE(probe_cached_composer_fast_path(s.reader(), s.state, other, false, std::nullopt));
  EXPECT_TRUE(s.state.composer.get());  // another window: the cache stays
  s.input->frame = {320, 2000, 760, 40};  // scrolled out of the window
  EXPECT_FALSE(probe_cached_composer_fast_path(s.reader(), s.state, s.fg(), false, std::nullopt));
  EXPECT_FALSE(s.state.composer.get());
}

TEST(DetectionScene, OpenMenuIsFocusOnAControl) {
  ChatScene s;
  auto menu = s.node(s.web, "AXMenu", {700, 400, 200, 200});
  auto item = s.node(menu, "AXMenuItem", {700, 400, 200, 30});
  s.desk.accessibility.set_focused(kChatPid, item);
  auto outcome = s.detect();
  EXPECT_TRUE(outcome.focus_on_control);
  // The window search still finds the composer: the result carries both.
  ASSERT_TRUE(outcome.target);
  EXPECT_EQ(outcome.target->box->bottom, 820);

  // A cached composer that ends up inside a pop-over: no target, focus on a control, cache kept.
  s.card->attributes["AXDOMClassList"] = std::string("popover-content");
  auto fast = probe_cached_composer_fast_path(s.reader(), s.state, s.fg(), false, std::nullopt);
  ASSERT_TRUE(fast);
  EXPECT_FALSE(fast->target);
  EXPECT_TRUE(fast->focus_on_control);
  EXPECT_TRUE(s.state.composer.get());
}

TEST(DetectionScene, PasswordFieldsAreACertainNo) {
  ChatScene s;
  auto password = s.node(s.web, "AXTextField", {400, 300, 300, 30});
  password->attributes["AXSubrole"] = std::string("AXSecureTextField");
  // Under the user's click, while a composer has focus.
  DetectionRequest click;
  click.click = ScreenPoint{450, 310};
  auto clicked = s.detect(click);
  EXPECT_TRUE(clicked.probed);
  EXPECT_EQ(clicked.score, 0);
  EXPECT_FALSE(clicked.target);
  // With focus.
  s.desk.accessibility.set_focused(kChatPid, password);
  auto focused = s.detect();
  EXPECT_TRUE(focused.probed);
  EXPECT_EQ(focused.score, 0);
  EXPECT_FALSE(focused.target);
  EXPECT_FALSE(focused.focus_on_control);
}

TEST(DetectionScene, ClickPointCompetesWithTheFocusedComposer) {
  ChatScene s;
  auto search = s.node(s.web, "AXTextField", {400, 300, 400, 30});
  DetectionRequest req;
  req.click = ScreenPoint{450, 310};
  auto outcome = s.detect(req);
  ASSERT_TRUE(outcome.target);
  // Unfocused field under the click: 32 + 32 + 8 = 72 beats the focused composer's 97 - 18 + ...
  // only through click mode.
  EXPECT_EQ(outcome.score, 72);
  EXPECT_EQ(outcome.target->box, (InputBox{400, 800, 300, 330}));
  // A click outside the window bounds probes nothing.
  req.click = ScreenPoint{50, 40};
  EXPECT_EQ(s.detect(req).score, 97 - 18);
}

TEST(DetectionScene, TerminalsAndUnknownApplications) {
  AxScene s;
  s.app_window(300, "iTerm2", {0, 0, 1000, 700}, 21);
  s.front(300);
  std::set<std::int32_t> found;
  DetectionRequest known;
  known.require_known_app = true;
  known.found_composer_pids = &found;
  auto terminal = detect_best_perch_target(s.reader(), s.state, s.foreground(300, "iTerm2", {0, 0, 1000, 700}, 21), known);
  EXPECT_TRUE(terminal.probed);
  EXPECT_EQ(terminal.score, 0);
  EXPECT_EQ(terminal.window, 21u);
  EXPECT_FALSE(terminal.target);

  auto preview = detect_best_perch_target(s.reader(), s.state, s.foreground(300, "Preview", {0, 0, 1000, 700}, 21), known);
  EXPECT_FALSE(preview.probed);
  EXPECT_EQ(preview.window, 21u);
  EXPECT_TRUE(is_known_perch_app("Xcode"));
  EXPECT_TRUE(is_known_perch_app("豆包"));
  EXPECT_FALSE(is_known_perch_app("Preview"));
  s.desk.accessibility.set_trusted(false);
  EXPECT_FALSE(detect_best_perch_target(s.reader(), s.state, s.foreground(300, "Xcode", {0, 0, 1000, 700}, 21), known).probed);
}

// A Linux terminal's prompt line looks like a composer; it is known by its owner (the name or the
// WM_CLASS the window list gives) or by the terminal role, whatever language the role's name is in.
TEST(DetectionScene, LinuxTerminalsByOwnerOrRoleWhateverTheLanguage) {
  struct Case {
    const char* owner;
    std::vector<std::string> ids;
    bool terminal_role;
    bool perched;
  };
  const Case cases[] = {
      {"Notes", {}, false, true},  // the same scene in an ordinary application
      {"kgx", {}, false, false},
      {"Консоль", {"kgx", "org.gnome.Console"}, false, false},
      {"Консоль", {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    AxScene s;
    auto window = s.app_window(310, c.owner, kChatWindow, 22);
    auto card = s.node(window, "AXGroup", {300, 700, 800, 120});
    auto line = s.text_area(card, {320, 720, 760, 40}, true);
    if (c.terminal_role) {
      line->attributes["AXSubrole"] = std::string("AXTerminal");
      line->attributes["AXRoleDescription"] = std::string("Терминал");
    }
    s.front(310);
    ForegroundTarget fg = s.foreground(310, c.owner, kChatWindow, 22);
    fg.window->owner_ids = c.ids;
    std::set<std::int32_t> found;
    DetectionRequest req;
    req.found_composer_pids = &found;
    EXPECT_EQ(detect_best_perch_target(s.reader(), s.state, fg, req).target.has_value(), c.perched);
    const auto probe = probe_focused_editable(s.reader(), fg);
    EXPECT_EQ(probe.terminal, !c.perched);
    EXPECT_EQ(probe.editable, c.perched);
  }
}

constexpr int kEditorPid = 200;
constexpr Rect kEditorWindow{0, 0, 1400, 900};

TEST(DetectionScene, EditorCodeTabIsNeverTheBoxButItsChatPanelIs) {
  AxScene s;
  auto window = s.app_window(kEditorPid, "Cursor", kEditorWindow, 31);
  auto editor_part = s.node(window, "AXGroup", {0, 30, 1000, 870}, {"workbench.parts.editor"});
  auto instance = s.node(editor_part, "AXGroup", {0, 30, 1000, 870}, {"editor-instance"});
  auto code = s.node(instance, "AXTextArea", {40, 60, 940, 820}, {"monaco-editor"});
  code->attributes["AXSelectedTextRange"] = platform::AxRange{0, 0};
  auto panel = s.node(window, "AXGroup", {1000, 30, 400, 870}, {"workbench.parts.auxiliarybar"});
  auto part = s.node(panel, "AXGroup", {1005, 770, 390, 80}, {"interactive-input-part"});
  auto chat = s.node(part, "AXTextArea", {1010, 780, 380, 60}, {"monaco-editor"});
  s.desk.accessibility.set_focused(kEditorPid, code);
  s.front(kEditorPid);
  s.desk.input.set_pointer({500, 400});
  const auto fg = s.foreground(kEditorPid, "Cursor", kEditorWindow, 31);

  std::set<std::int32_t> found;
  DetectionRequest req;
  req.found_composer_pids = &found;
  auto in_code = detect_best_perch_target(s.reader(), s.state, fg, req);
  ASSERT_TRUE(in_code.target);
  EXPECT_EQ(in_code.score, 46);  // a weak window-search find the controller only takes as grown
  EXPECT_EQ(in_code.target->box, (InputBox{1005, 1395, 770, 850}));

  chat->attributes["AXSelectedTextRange"] = platform::AxRange{3, 0};
  chat->attributes["AXFocused"] = true;
  s.desk.accessibility.set_focused(kEditorPid, chat);
  auto in_chat = detect_best_perch_target(s.reader(), s.state, fg, req);
  ASSERT_TRUE(in_chat.target);
  EXPECT_EQ(in_chat.score, 97);
  EXPECT_EQ(in_chat.target->perch_x, 1255 - 94);
  EXPECT_EQ(in_chat.target->perch_y, 770 - 180);
}

TEST(DetectionScene, ChromiumTreeNeedsTheManualSwitchOnce) {
  ChatScene s;
  s.desk.accessibility.app_node(kChatPid)->needs_manual_accessibility = true;
  EXPECT_TRUE(s.detect().target);
  EXPECT_TRUE(s.detect().target);
  DetectionRequest rescan;
  rescan.rescan = true;
  EXPECT_TRUE(s.detect(rescan).target);
  // Once on first sight, once on the rescan; never the enhanced-interface switch.
  EXPECT_EQ(s.desk.accessibility.writes(),
            (std::vector<std::string>{"100 AXManualAccessibility", "100 AXManualAccessibility"}));
}

TEST(DetectionScene, HungApplicationCostsTheDeadlineNotTheTimeouts) {
  ChatScene s;
  s.desk.accessibility.set_app_latency(kChatPid, 10s);
  auto& clock = *s.desk.manual_clock();
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto start = clock.now();
  auto outcome = ObservationPermit::issue(generation).probe(clock, start + 220ms, [&] { return s.detect(); });
  EXPECT_FALSE(outcome);  // late: dropped
  // One request may straddle the deadline; none starts after it.
  EXPECT_LE(clock.since(start), 220ms + 100ms);
  EXPECT_LE(s.desk.accessibility.calls(), 8u);

  // A slow but answering application: every request costs 30 ms, the walk stops at the deadline.
  ChatScene slow;
  slow.desk.accessibility.set_latency(30ms);
  auto& slow_clock = *slow.desk.manual_clock();
  const auto t0 = slow_clock.now();
  (void)ObservationPermit::issue(generation).probe(slow_clock, t0 + 220ms, [&] { return slow.detect(); });
  EXPECT_LE(slow_clock.since(t0), 250ms);
  EXPECT_LE(slow.desk.accessibility.calls(), 8u);
}

TEST(DetectionScene, SubtreeSearchStopsAtItsNodeBound) {
  AxScene s;
  auto window = s.app_window(400, "Notes", {0, 0, 1000, 800}, 41);
  for (int i = 0; i < 30; ++i) {
    auto group = s.node(window, "AXGroup", {0, 0, 0, 0});
    for (int j = 0; j < 30; ++j) s.node(group, "AXGroup", {0, 0, 0, 0});
  }
  const auto before = s.desk.accessibility.calls();
  EXPECT_FALSE(search_composer_in_subtree(s.reader(), window, {0, 0, 1000, 800}));
  const auto calls = s.desk.accessibility.calls() - before;
  // Per node: the overlay test's four reads, the two of the rectangle, the children.
  EXPECT_GE(calls, 700u * 6);
  EXPECT_LE(calls, 720u * 7 + 1);
}

TEST(DetectionScene, FocusResolverDescendsAndRefusesForeignOrOwnElements) {
  AxScene s;
  auto window = s.app_window(500, "Safari", {0, 0, 1000, 800}, 51);
  auto web = s.node(window, "AXWebArea", {0, 0, 1000, 800});
  auto area = s.text_area(web, {100, 600, 600, 60});
  web->attributes["AXFocusedUIElement"] = platform::AxElement(area);
  s.desk.accessibility.set_focused(500, web);
  s.front(500);
  auto r = s.reader();
  auto app = s.desk.accessibility.application(500);
  EXPECT_TRUE(s.desk.accessibility.same_element(resolve_focused_ui_element(r, app, 500, Rect{0, 0, 1000, 800}), area));

  // A chain of more than six containers ends at the sixth child.
  std::vector<SimAxNodePtr> chain{s.node(window, "AXScrollArea", {0, 0, 1000, 800})};
  for (int i = 0; i < 8; ++i) {
    chain.push_back(s.node(chain.back(), "AXScrollArea", {0, 0, 1000, 800}));
    chain[i]->attributes["AXFocusedUIElement"] = platform::AxElement(chain.back());
  }
  s.desk.accessibility.set_focused(500, chain[0]);
  EXPECT_TRUE(s.desk.accessibility.same_element(resolve_focused_ui_element(r, app, 500, std::nullopt), chain[6]));

  // No focus of its own: the system-wide focus of another process is refused without a rectangle
  // overlapping the window, and always when it is this program's.
  s.desk.accessibility.set_focused(500, nullptr);
  auto helper = s.desk.accessibility.add_child(s.desk.accessibility.app_node(501), "AXTextArea", {100, 600, 600, 60});
  s.desk.accessibility.set_focused(501, helper);
  s.desk.accessibility.set_frontmost_app(501);
  EXPECT_TRUE(resolve_focused_ui_element(r, app, 500, Rect{0, 0, 1000, 800}));
  EXPECT_FALSE(resolve_focused_ui_element(r, app, 500, Rect{2000, 0, 1000, 800}));
  EXPECT_FALSE(resolve_focused_ui_element(r, app, 500, std::nullopt));
  // One whose rectangle cannot be read is taken when window bounds were given (a renderer child
  // that does not report its frame), and still refused without them.
  helper->failures["AXPosition"] = platform::AxError::AttributeUnsupported;
  EXPECT_TRUE(s.desk.accessibility.same_element(resolve_focused_ui_element(r, app, 500, Rect{2000, 0, 1000, 800}), helper));
  EXPECT_FALSE(resolve_focused_ui_element(r, app, 500, std::nullopt));
  auto own = s.desk.accessibility.add_child(s.desk.accessibility.app_node(testing::kOwnPid), "AXTextArea", {100, 600, 600, 60});
  s.desk.accessibility.set_focused(testing::kOwnPid, own);
  s.desk.accessibility.set_frontmost_app(testing::kOwnPid);
  EXPECT_FALSE(resolve_focused_ui_element(r, app, 500, Rect{0, 0, 1000, 800}));
  // Nor when a container of the application names it as its focused child.
  auto host = s.node(window, "AXWebArea", {0, 0, 1000, 800});
  host->attributes["AXFocusedUIElement"] = platform::AxElement(own);
  s.desk.accessibility.set_focused(500, host);
  EXPECT_TRUE(s.desk.accessibility.same_element(resolve_focused_ui_element(r, app, 500, Rect{0, 0, 1000, 800}), host));
}

TEST(DetectionScene, PointProbeSkipsOverlaysAndTheDock) {
  AxScene s;
  auto window = s.app_window(600, "Notes", {0, 0, 1000, 800}, 61);
  window->frame = {0, 0, 0, 0};  // its content is drawn by another process
  s.node(window, "AXGroup", {500, 500, 100, 100});
  s.front(600);
  // Another process draws a field there (a helper of the application): the system-wide hit test
  // finds it.
  s.desk.accessibility.add_child(s.desk.accessibility.app_node(700), "AXTextArea", {0, 0, 400, 400});
  std::set<std::int32_t> found;
  DetectionRequest req;
  req.found_composer_pids = &found;
  req.click = ScreenPoint{100, 100};
  const auto fg = s.foreground(600, "Notes", {0, 0, 1000, 800}, 61);
  auto seen = detect_best_perch_target(s.reader(), s.state, fg, req);
  ASSERT_TRUE(seen.target);
  EXPECT_EQ(seen.target->source, RimSource::SideRim);
  // A key visualiser drawn over the point: the system-wide hit test is not tried.
  s.list_window({25, 700, "KeyCastr", {0, 0, 400, 400}, 62, 1.0});
  EXPECT_FALSE(detect_best_perch_target(s.reader(), s.state, fg, req).target);
}

}  // namespace
}  // namespace kivo::window_perch

namespace kivo::window_perch {
namespace {

TEST(DetectionScene, FocusInsideARichTextEditorClimbsToItsHost) {
  AxScene s;
  auto window = s.app_window(800, "Notion", {0, 0, 1400, 900}, 81);
  auto web = s.node(window, "AXWebArea", {0, 0, 1400, 900});
  auto editor = s.node(web, "AXGroup", {200, 600, 900, 120}, {"ProseMirror"});
  auto paragraph = s.node(editor, "AXGroup", {210, 610, 300, 20});
  paragraph->attributes["AXMarkedTextRange"] = platform::AxRange{0, 3};  // an input method composes
  s.desk.accessibility.set_focused(800, paragraph);
  s.front(800);
  std::set<std::int32_t> found;
  DetectionRequest req;
  req.found_composer_pids = &found;
  auto outcome = detect_best_perch_target(s.reader(), s.state, s.foreground(800, "Notion", {0, 0, 1400, 900}, 81), req);
  ASSERT_TRUE(outcome.target);
  // Focused host with the focused node's composition as caret: 64 + 25 + 8 (climbed) + 8 (shape),
  // held to 100.
  EXPECT_EQ(outcome.score, 100);
  EXPECT_EQ(outcome.target->box, (InputBox{200, 1100, 600, 720}));
  InputBoxQuery query{800, 81, {0, 0, 1400, 900}, std::nullopt, false, &found};
  EXPECT_TRUE(query_focused_input_box(s.reader(), s.state, query).ime_composing);
}

TEST(DetectionScene, ABoxWithoutRoomForThePetIsStillAnObservation) {
  AxScene s;
  auto window = s.app_window(810, "Slack", {0, 0, 1440, 900}, 82);
  auto card = s.node(window, "AXGroup", {0, 40, 1440, 260});
  s.text_area(card, {0, 40, 1440, 260}, true);
  s.front(810);
  std::set<std::int32_t> found;
  DetectionRequest req;
  req.found_composer_pids = &found;
  const auto fg = s.foreground(810, "Slack", {0, 0, 1440, 900}, 82);
  auto outcome = detect_best_perch_target(s.reader(), s.state, fg, req);
  EXPECT_TRUE(outcome.probed);
  EXPECT_EQ(outcome.score, 97);
  EXPECT_FALSE(outcome.target);  // no room above or beside, and no top fallback asked
  req.top_fallback = true;
  auto fallback = detect_best_perch_target(s.reader(), s.state, fg, req);
  ASSERT_TRUE(fallback.target);
  EXPECT_EQ(fallback.target->perch_y, 28);
}

}  // namespace
}  // namespace kivo::window_perch
