/*
 * Checks what is settled before setup runs: the launch arguments, the first values of the shared
 * state, and the configuration from which the windows are described. Arguments are compared
 * exactly, and unknown ones are collected for a single line of output instead of stopping the
 * launch. The configuration is built by a callback on a thread with a large stack; its window list
 * then becomes the window specs, while a ConfigError ends the process with status 101.
 */
#include <gtest/gtest.h>

#include "app/run/launch_options.hpp"
#include "app_fixture.hpp"
#include "app_config/config_error.hpp"

namespace kivo::lib {
namespace {

using testing::StartedApp;

// One exact match anywhere in the list is enough, and repeats or bytes that are not UTF-8 do no
// harm. The case of length 12 is the 11 characters of the option plus a NUL: a comparison that
// stopped at the NUL would wrongly accept it.
TEST(Autostart, OnlyTheExactArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool autostart;
  } cases[] = {
      {{}, false},
      {{"--autostart"}, true},
      {{"--headless", "--autostart"}, true},
      {{"--autostart", "--autostart"}, true},
      {{"--autostart=1"}, false},
      {{"--AUTOSTART"}, false},
      {{"-autostart"}, false},
      {{" --autostart"}, false},
      {{"x--autostart"}, false},
      {{std::string("--autostart\0", 12)}, false},
      {{"\xff\xfe", "--autostart"}, true},
  };
  for (const auto& c : cases) {
    // The empty list has no first element to print, hence the test before args[0].
    EXPECT_EQ(launched_from_autostart(c.args), c.autostart) << (c.args.empty() ? "" : c.args[0]);
  }
  auto o = parse_launch_options({"--headless", "--announce"});
  EXPECT_TRUE(o.headless && o.announce && !o.autostart && !o.has_desktop);
}

// Launchers append arguments of their own (%U of a desktop file, a session manager's); they are
// set aside and named on one line, never an error, and the known options around them still count.
TEST(LaunchOptions, ArgumentsWithNoMeaningAreSetAside) {
  // `ignored` keeps the arguments in the order given, and `line` is the exact text made from them,
  // empty when nothing was set aside.
  struct Case {
    std::vector<std::string> args;
    bool headless, autostart;
    std::vector<std::string> ignored;
    std::string line;
  } cases[] = {
      {{"--headless"}, true, false, {}, ""},
      {{"--headless", "foo"}, true, false, {"foo"}, "kivo-tovli: ignoring arguments with no meaning: 'foo'"},
      {{"--AUTOSTART", "--headless"}, true, false, {"--AUTOSTART"},
       "kivo-tovli: ignoring arguments with no meaning: '--AUTOSTART'"},
      {{"--autostart=1", "file:///home/u/a b.txt", "--autostart"}, false, true, {"--autostart=1", "file:///home/u/a b.txt"},
       "kivo-tovli: ignoring arguments with no meaning: '--autostart=1' 'file:///home/u/a b.txt'"},
      {{"", "\x1b]0;x\x07", "\xff"}, false, false, {"", "\x1b]0;x\x07", "\xff"},
       "kivo-tovli: ignoring arguments with no meaning: '' '\\x1b]0;x\\x07' '\xff'"},
  };
  for (const auto& c : cases) {
    const LaunchOptions o = parse_launch_options(c.args);
    EXPECT_EQ(o.headless, c.headless) << c.line;
    EXPECT_EQ(o.autostart, c.autostart) << c.line;
    EXPECT_EQ(o.ignored, c.ignored) << c.line;
    // Each argument is quoted, so an empty one shows as '' and one with a space stays recognisable
    // as one. Control bytes are written as escapes, \x1b for example, so they cannot act on a
    // terminal, while the byte 0xff passes through unchanged.
    EXPECT_EQ(ignored_arguments_line(o), c.line);
  }
}

// Setup is not run here, so these are the values that code sees when it reads the state early.
TEST(SharedState, InitialValuesBeforeSetup) {
  StartedApp s({"--autostart"});
  auto& st = s.state();
  EXPECT_TRUE(s.startup.launched_from_autostart);
  EXPECT_EQ(st.panel_shortcut.get_or(""), "Alt+Space");
  EXPECT_EQ(st.magic_shortcut.get_or(""), "Alt+E");
  // The fallback "x" would count as an error text, so this passes only when the read succeeds and
  // finds none stored.
  EXPECT_FALSE(st.panel_shortcut_error.get_or("x").has_value());
  EXPECT_FALSE(st.magic_shortcut_error.get_or("x").has_value());
  EXPECT_TRUE(st.pet_on_screen);
  for (auto* flag : {&st.prefs_persisted, &st.ui_locale_en, &st.optimizer_visible, &st.optimizer_focused,
                     &st.pet_focused, &st.optimizer_frame_guard, &st.pet_move_guard})
    EXPECT_FALSE(*flag);
  auto bounds = *st.optimizer_bounds.get();
  EXPECT_EQ(bounds.width, 412);
  EXPECT_EQ(bounds.content_height, 280);
  EXPECT_EQ(bounds.x, 0);
  EXPECT_FALSE(bounds.customized);
  EXPECT_EQ(*st.pet_horizontal_bounds.get(), (HorizontalBounds{16, 1244}));
  EXPECT_EQ(*st.pet_monitor_work_area.get(), (PetMonitorWorkArea{0, 25, 1920, 1055, 2.0}));
  EXPECT_EQ(*st.optimizer_logical_frame.get(), (LogicalFrame{}));
  EXPECT_FALSE(st.pet_logical_pos.get()->has_value());
  EXPECT_EQ(st.bounds_save_generation->load(), 0u);
  {
    // The block ends the named guard, releasing the activity lock before the next locks are taken.
    auto activity = st.activity.lock();
    EXPECT_FALSE(activity->companion_enabled());
    EXPECT_FALSE(activity->sensing_active());
  }
  EXPECT_TRUE(magic_optimizer::is_idle(st.magic_controller.lock()->phase()));
  auto prefs = *st.preferences.get();
  EXPECT_EQ(prefs.schemaVersion, 2u);
  EXPECT_EQ(prefs.installClientId.size(), 36u);
  EXPECT_EQ(prefs.magicOptimize.shortcut, "Alt+E");
  EXPECT_EQ(prefs.onboarding.status, user_settings::OnboardingStatus::Pending);
  EXPECT_FALSE(st.companion_reader.lock()->seeded());
}

TEST(Configuration, BuiltOnAThreadWithAnEightMebibyteStack) {
  StartedApp s;
  std::size_t stack = 0;
  // The callback runs on the thread made for the build, so pthread_self() measures that thread's
  // stack and not the test's. `stack` is captured by reference and is filled in before the built
  // context comes back.
  auto context = build_configuration(s.desktop.scheduler, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return app_config::build_context(app_config::AssetTable(), std::nullopt);
  });
  // At least, not equal: the system may give a thread more stack than was asked for.
  EXPECT_GE(stack, kConfigThreadStack);
  EXPECT_EQ(context.config.windows.size(), 2u);
  // The specs keep the order of the configured windows, pet first, and only the pet starts
  // visible.
  auto specs = window_specs(context.config);
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0].label, "pet");
  EXPECT_EQ(specs[0].page, "/pet.html");
  EXPECT_TRUE(specs[0].visible);
  EXPECT_EQ(specs[1].label, "optimizer");
  EXPECT_FALSE(specs[1].visible);
}

TEST(ConfigurationDeathTest, AFailedBuildExitsWith101AfterOneLine) {
  // The block runs in a child process, so its exit does not end the test run, and the app is
  // started inside it for the same reason. The pattern is anchored at both ends, so any further
  // output on stderr would fail the test.
  EXPECT_EXIT(
      {
        StartedApp s;
        build_configuration(s.desktop.scheduler,
                            []() -> app_config::AppContext { throw app_config::ConfigError("bad window pattern"); });
      },
      ::testing::ExitedWithCode(101), "^failed to build the application configuration: bad window pattern\n$");
}

}  // namespace
}  // namespace kivo::lib
