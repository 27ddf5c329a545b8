// The setup steps of the pet and the panel: stored bounds, docking, the onboarding opening and
// the Accessibility request.
#include <gtest/gtest.h>

#include <fstream>

#include "app/startup/setup.hpp"
#include "settings/preferences_file.hpp"
#include "window_fixture.hpp"

namespace kivo::lib {
namespace {

using namespace std::chrono_literals;

// Each test prepares what setup will find on disk or in the desktop, calls setup() once, and then
// moves the clock to see what the delayed steps did.
class SetupSequence : public testing::WindowFixture {
 protected:
  // The folder is created first because an ofstream does not create missing directories. The
  // stream is a temporary, so the text is flushed and the file closed when the statement ends,
  // before setup reads it.
  void write_bounds(const std::string& text) {
    std::filesystem::create_directories(bounds_path().parent_path());
    std::ofstream(bounds_path()) << text;
  }
  // A failed ASSERT here returns from this helper only; the calling test goes on to its own
  // checks.
  void setup(bool autostart) {
    ASSERT_TRUE(run_setup(app(), started->startup.outbox, autostart).ok());
    run();
  }
  // Stores preferences on disk as setup will find them.
  void store_preferences(user_settings::OnboardingStatus status, bool auto_perch) {
    // Starts from the defaults, so a test varies only the onboarding status and auto-perch. Call
    // it before setup(), which reads the stored record.
    auto record = user_settings::default_preferences();
    record.onboarding.status = status;
    record.autoPerchEnabled = auto_perch;
    auto p = desktop().platform();
    ASSERT_TRUE(user_settings::save_preferences_internal(*user_settings::config_dir(p), record, {}).ok());
  }
  // Whether the trust request was made by 2 s after setup.
  bool prompted() {
    // Each call moves the clock another 2 s, so checks for an earlier moment must come before it.
    advance(2s);
    return desktop().accessibility.prompts() > 0;
  }
};

// The width of 500 lies under the limit of the panel's monitor and is kept as written; the path is
// stored along with the bounds.
TEST_F(SetupSequence, StoredBoundsAreReadAndThePetDocked) {
  write_bounds(R"({"logicalX": 640.0, "logicalY": 212.5, "logicalW": 500, "customized": true})");
  setup(true);
  auto b = *state().optimizer_bounds.get();
  EXPECT_EQ(b.x, 640);
  EXPECT_EQ(b.y, 212.5);
  EXPECT_EQ(b.width, 500);
  EXPECT_TRUE(b.customized);
  EXPECT_EQ(*state().bounds_file_path.get(), std::optional(bounds_path()));
  EXPECT_EQ(window("pet").position, (platform::PhysicalPosition{2448, 1256}));
  EXPECT_TRUE(desktop().windows.accessory());
}

// 1440 × 0.9 = 1296, so the stored 9000 is cut to the limit instead of the whole file being
// refused.
TEST_F(SetupSequence, StoredWidthIsKeptWithinThePanelsMonitor) {
  write_bounds(R"({"logicalX": 100, "logicalY": 100, "logicalW": 9000, "customized": true})");
  setup(true);
  EXPECT_EQ(state().optimizer_bounds.get()->width, 1296);  // 90 % of the 1440-point display
}

// The text lacks the `customized` key that the accepted files above carry. Nothing is taken from
// it, not even the readable x, y and width: the state still equals a default-constructed
// OptimizerWindowBounds.
TEST_F(SetupSequence, InvalidBoundsFileIsIgnoredButThePathIsKept) {
  write_bounds(R"({"logicalX": 1, "logicalY": 2, "logicalW": 500})");
  setup(true);
  EXPECT_EQ(*state().optimizer_bounds.get(), OptimizerWindowBounds{});
  EXPECT_EQ(*state().bounds_file_path.get(), std::optional(bounds_path()));
}

// Nothing is stored, so the default Pending status applies. Checking at 449 ms and again 1 ms
// later pins the delay to exactly 450 ms.
TEST_F(SetupSequence, PendingOnboardingOpensThePanel450msAfterSetup) {
  setup(false);
  EXPECT_FALSE(window("optimizer").visible);
  advance(449ms);
  EXPECT_TRUE(events("kivo://open-onboarding").empty());
  advance(1ms);
  EXPECT_TRUE(window("optimizer").visible);
  EXPECT_EQ(events("kivo://open-onboarding"), std::vector<std::string>{"null"});
  EXPECT_EQ(events("kivo://optimizer-opened").size(), 1u);
  EXPECT_EQ(desktop().accessibility.prompts(), 0);  // the onboarding asks for trust itself
}

// Onboarding is pending here too, but autostart keeps the panel shut, so setup makes the trust
// request itself. It is still absent at 1199 ms and must have come by 3199 ms, after the 2 s that
// prompted() adds.
TEST_F(SetupSequence, AutostartNeverOpensTheOnboardingAndAsksForTrustWhenPerchingNeedsIt) {
  setup(true);
  advance(1199ms);
  EXPECT_EQ(desktop().accessibility.prompts(), 0);
  EXPECT_FALSE(window("optimizer").visible);
  EXPECT_TRUE(events("kivo://open-onboarding").empty());
  EXPECT_TRUE(prompted());
}

// Trust arrives after setup has run but before the wait ends, so this holds only if trust is
// looked at when the wait is over, not just when it starts.
TEST_F(SetupSequence, TrustGrantedDuringTheWaitIsNotAskedAgain) {
  setup(true);
  desktop().accessibility.set_trusted(true);
  EXPECT_FALSE(prompted());
}

// Completed onboarding and enabled auto-perch rule out the other reasons for staying quiet,
// leaving the granted trust as the one that counts.
TEST_F(SetupSequence, NoTrustRequestWhenTrusted) {
  desktop().accessibility.set_trusted(true);
  store_preferences(user_settings::OnboardingStatus::Completed, true);
  setup(false);
  EXPECT_FALSE(window("optimizer").visible);
  EXPECT_FALSE(prompted());
}

// Trust is not granted here and the onboarding is skipped, so it is the disabled auto-perch alone
// that holds the request back.
TEST_F(SetupSequence, NoTrustRequestWithAutoPerchOff) {
  store_preferences(user_settings::OnboardingStatus::Skipped, false);
  setup(false);
  EXPECT_FALSE(prompted());
}

}  // namespace
}  // namespace kivo::lib

namespace kivo::lib {
namespace {

// Calls run_setup directly because the setup() helper passes no icon. The buffer holds 32 × 32
// pixels of 4 bytes, 4096 in all, and must reach the tray unchanged.
TEST_F(SetupSequence, TrayShowsTheConfiguredIcon) {
  app_config::AppContext context;
  const std::string rgba(32 * 32 * 4, '\x7f');
  context.default_icon = app_config::Icon{32, 32, rgba};
  ASSERT_TRUE(run_setup(app(), started->startup.outbox, true, tray_icon_of(context)).ok());
  run();
  const auto icon = desktop().menus.tray_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->rgba, rgba);
}

}  // namespace
}  // namespace kivo::lib
