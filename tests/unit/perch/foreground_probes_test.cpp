/*
 * Builds small simulated desktops and checks what the probes read from them: first the application
 * and window in front, then the focused field inside that window. read_foreground_target comes
 * first, since its result is the input of probe_focused_editable and of the detector. Each scene
 * has its own simulated services, so a test changes one fact, such as trust, focus or latency, and
 * reads again. The last test runs the same chain through PerchProbes, built on a scene's platform.
 */
#include "perch/foreground_probes.hpp"
#include "perch/perch_probes.hpp"

#include <gtest/gtest.h>

#include "ax_scene.hpp"

namespace kivo::window_perch {
namespace {

using namespace std::chrono_literals;
using platform::ListedWindow;
using testing::AxScene;
using testing::kOwnPid;

// Kivo's own process in front yields only the flag: pid and window stay empty, so the application
// cannot become its own perch target.
TEST(ForegroundProbes, OwnFrontmostAndUntrustedWindowList) {
  AxScene s;
  s.desk.workspace.set_frontmost(kOwnPid);
  auto own = read_foreground_target(s.reader());
  EXPECT_TRUE(own.own_app_frontmost);
  EXPECT_FALSE(own.frontmost_pid);
  EXPECT_FALSE(own.window);

  s.app_window(70, "Safari", {0, 0, 1000, 700}, 9);
  s.front(70);
  // Window 9 is still found, because the window list needs no Accessibility trust. Without trust
  // secure_field stays false, so false does not prove that the focused field is an ordinary one.
  s.desk.accessibility.set_trusted(false);
  auto untrusted = read_foreground_target(s.reader());
  EXPECT_EQ(untrusted.frontmost_pid, 70);
  ASSERT_TRUE(untrusted.window);
  EXPECT_EQ(untrusted.window->window_number, 9);
  EXPECT_FALSE(untrusted.secure_field);

  // Pid 0 stands for no application in front; the result must equal a default ForegroundTarget,
  // with nothing left over from the earlier reads.
  s.desk.workspace.set_frontmost(0);
  EXPECT_EQ(read_foreground_target(s.reader()), ForegroundTarget{});
}

TEST(ForegroundProbes, WindowListRules) {
  AxScene s;
  s.desk.workspace.set_windows({ListedWindow{3, 80, "Raycast", {0, 0, 300, 90}, 1, 1.0}});
  EXPECT_EQ(find_foreground_window(s.reader(), 80)->window_number, 1);  // floating: 76 px is enough
  s.desk.workspace.set_windows({ListedWindow{0, 80, "Raycast", {0, 0, 300, 90}, 1, 1.0}});
  EXPECT_FALSE(find_foreground_window(s.reader(), 80));  // layer 0 needs 110 px
  // Each entry but 5 and 7 breaks one rule. Number 5 passes as a floating window, yet the search
  // has to go on past it, since number 7 on layer 0 is preferred although it comes later in the
  // list.
  s.desk.workspace.set_windows({ListedWindow{0, 80, "", {0, 0, 900, 600}, 1, 1.0},
                                ListedWindow{11, 80, "Raycast", {0, 0, 900, 600}, 2, 1.0},
                                ListedWindow{0, 80, "Finder", {0, 0, 900, 600}, 3, 1.0},
                                ListedWindow{3, 80, "Raycast", {0, 0, 219, 600}, 4, 1.0},
                                ListedWindow{3, 80, "Raycast", {0, 0, 400, 300}, 5, 1.0},
                                ListedWindow{0, 81, "Other", {0, 0, 900, 600}, 6, 1.0},
                                ListedWindow{0, 80, "Raycast", {0, 0, 900, 600}, 7, 1.0}});
  // Skips the unnamed, layer 11, the system owner, the narrow one, another process; layer 0 wins
  // over the earlier floating fallback.
  EXPECT_EQ(find_foreground_window(s.reader(), 80)->window_number, 7);
}

TEST(ForegroundProbes, SecureFieldHidesTheWindow) {
  AxScene s;
  auto w = s.app_window(70, "Safari", {0, 0, 1000, 700}, 9);
  auto password = s.node(w, "AXTextField", {100, 300, 300, 30});
  // The role stays AXTextField, which counts as editable for a plain field; the subrole alone
  // turns it into a password field.
  password->attributes["AXSubrole"] = std::string("AXSecureTextField");
  s.desk.accessibility.set_focused(70, password);
  s.front(70);
  auto fg = read_foreground_target(s.reader());
  EXPECT_TRUE(fg.secure_field);
  EXPECT_FALSE(fg.window);
  auto probe = probe_focused_editable(s.reader(), fg);
  EXPECT_TRUE(probe.secure);
  EXPECT_FALSE(probe.editable);
}

TEST(ForegroundProbes, FocusedEditableCases) {
  AxScene s;
  auto w = s.app_window(70, "Notes", {0, 0, 1000, 700}, 9);
  auto area = s.text_area(w, {100, 400, 600, 100}, true);
  area->attributes["AXValue"] = std::string("hello there");
  // Marked text is what an input method is still composing; a range of length 2 is enough to set
  // composing.
  area->attributes["AXMarkedTextRange"] = platform::AxRange{0, 2};
  s.front(70);
  auto probe = probe_focused_editable(s.reader(), read_foreground_target(s.reader()));
  EXPECT_TRUE(probe.editable);
  EXPECT_EQ(probe.text, "hello there");
  EXPECT_TRUE(probe.composing);
  EXPECT_EQ(probe.app_name, "Notes");
  EXPECT_EQ(probe.window_number, 9);
  EXPECT_EQ(probe.pid, 70);

  // An editable element with a rectangle that is no composer (too small) and sits in none.
  auto tiny = s.node(w, "AXGroup", {100, 400, 60, 20});
  // The flag says editable, but at 60 by 20 the group is too small for a composer, and the known
  // rectangle decides against it.
  tiny->attributes["AXEditable"] = true;
  s.desk.accessibility.set_focused(70, tiny);
  EXPECT_FALSE(probe_focused_editable(s.reader(), read_foreground_target(s.reader())).editable);

  // Without a rectangle a plain text field still counts.
  auto bare = s.node(w, "AXTextField", {0, 0, 0, 0});
  bare->attributes["AXValue"] = std::string("x");
  s.desk.accessibility.set_focused(70, bare);
  EXPECT_TRUE(probe_focused_editable(s.reader(), read_foreground_target(s.reader())).editable);

  // Secure keyboard entry wins even without Accessibility trust.
  s.desk.keyboard.set_secure_input(true);
  // Trust goes away together with the secure input, so the answer has to come from the keyboard
  // state and not from the focused element.
  s.desk.accessibility.set_trusted(false);
  auto secure = probe_focused_editable(s.reader(), read_foreground_target(s.reader()));
  EXPECT_TRUE(secure.secure);
  EXPECT_FALSE(secure.editable);
}

// Two ways to be a terminal: by application, as with Ghostty, and by page content inside an
// application that is no terminal itself. The text area in Ghostty has the same rectangle as the
// editable one in Notes, so the application makes the difference.
TEST(ForegroundProbes, TerminalsAreNeverEditable) {
  AxScene s;
  auto w = s.app_window(90, "Ghostty", {0, 0, 1000, 700}, 3);
  s.text_area(w, {100, 400, 600, 100}, true);
  s.front(90);
  auto probe = probe_focused_editable(s.reader(), read_foreground_target(s.reader()));
  EXPECT_TRUE(probe.terminal);
  EXPECT_FALSE(probe.editable);

  AxScene web;
  auto ww = web.app_window(91, "Code", {0, 0, 1000, 700}, 4);
  // The text area is a child of the xterm group, so the probe must look at the ancestors of the
  // focused element, not just at the element.
  auto xterm = web.node(ww, "AXGroup", {0, 300, 1000, 400}, {"xterm"});
  web.text_area(xterm, {0, 600, 1000, 30}, true);
  web.front(91);
  auto in_page = probe_focused_editable(web.reader(), read_foreground_target(web.reader()));
  EXPECT_TRUE(in_page.terminal);
  EXPECT_FALSE(in_page.editable);
}

TEST(ForegroundProbes, MagicReadsOfAHungApplicationEndAtTheirOwnDeadline) {
  AxScene s;
  auto w = s.app_window(70, "Notes", {0, 0, 1000, 700}, 9);
  s.text_area(w, {100, 400, 600, 100}, true);
  s.front(70);
  s.desk.accessibility.set_app_latency(70, 80ms);  // answers, slowly, within every time-out
  // Both the simulated latency and the deadline run on this clock, so the test measures the budget
  // without waiting in real time.
  auto& clock = *s.desk.manual_clock();
  const auto start = clock.now();
  auto probe = run_magic_probe(clock, [&] { return probe_focused_editable(s.reader(), read_foreground_target(s.reader())); });
  EXPECT_FALSE(probe);  // too late to trust
  // The extra 100 ms leaves room for one 80 ms answer that is already under way when the budget
  // runs out.
  EXPECT_LE(clock.since(start), kMagicProbeBudget + 100ms);

  // The same scene without latency gives a full answer, so the empty result above came from the
  // time spent and not from the scene.
  s.desk.accessibility.set_app_latency(70, 0ms);
  auto quick = run_magic_probe(clock, [&] { return probe_focused_editable(s.reader(), read_foreground_target(s.reader())); });
  ASSERT_TRUE(quick);
  EXPECT_TRUE(quick->editable);
}

}  // namespace
}  // namespace kivo::window_perch

namespace kivo::window_perch {
namespace {

TEST(PerchProbesKit, WiresThePlatformsServices) {
  testing::AxScene s;
  auto w = s.app_window(70, "Notes", {0, 0, 1000, 700}, 9);
  s.text_area(w, {100, 400, 600, 100}, true);
  s.front(70);
  PerchProbes probes(s.desk.platform());
  auto fg = probes.read_foreground();
  EXPECT_EQ(fg.frontmost_pid, 70);
  EXPECT_TRUE(probes.probe_focused_editable(fg).editable);
  std::set<std::int32_t> found;
  DetectionRequest req;
  // The request only points at the set, so found must live until the detection has returned.
  req.found_composer_pids = &found;
  auto outcome = probes.detector().detect_best_perch_target(fg, req);
  EXPECT_TRUE(outcome.target);
  // The fast path follows the composer that the full detection above has found, so the order of
  // these two calls matters.
  EXPECT_TRUE(probes.detector().probe_cached_composer_fast_path(fg, false, std::nullopt));
  // Leaving the application forgets the composer the fast path follows.
  probes.observer().set_watched_perch_pid(true, 70);
  // Pid 0 means that no application is watched any more.
  probes.observer().set_watched_perch_pid(true, 0);
  EXPECT_FALSE(probes.detector().probe_cached_composer_fast_path(fg, false, std::nullopt));
}

}  // namespace
}  // namespace kivo::window_perch
