/*
 * Runs the pet's shell commands by name with JSON arguments, as a page would, and checks both the
 * answer and what changed in the shared state. A command gives either a value or an error text,
 * and a refused call must leave the state as it was. The focus and click tests also use a
 * simulated workspace: its applications and frontmost process decide which pid is remembered, and
 * its log shows which one was activated.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "support/json.hpp"

namespace kivo::lib {
namespace {

using testing::StartedApp;
using namespace std::chrono_literals;

// The text must be valid JSON, since the parse result is dereferenced without a check.
json::Value args_of(const char* text) { return *json::parse(text); }

// A missing key and a wrong type give different messages, and the flag is still false after both.
// An unknown key such as `other` is ignored, and the answer is the value just stored.
TEST(SetPinnedState, StoresAndAnswersOrRejects) {
  StartedApp s;
  EXPECT_EQ(s.invoke("set_pinned_state", args_of("{}"))->error(),
            "invalid args `pinned` for command `set_pinned_state`: command set_pinned_state missing required key pinned");
  EXPECT_EQ(s.invoke("set_pinned_state", args_of(R"({"pinned":"yes"})"))->error(),
            "invalid args `pinned` for command `set_pinned_state`: invalid type: string \"yes\", expected a boolean");
  EXPECT_FALSE(*s.state().pet_pinned.get());
  EXPECT_EQ(s.invoke("set_pinned_state", args_of(R"({"pinned":true,"other":1})"))->value(), json::Value(true));
  EXPECT_TRUE(*s.state().pet_pinned.get());
}

// In the starting mask, rows 4 to 28 hold 0x07FFFFE0, which sets bits 5 to 26, and the remaining
// rows are empty.
TEST(UpdateAlphaMask, MergesRowsAndRejectsBadNumbersWithoutChange) {
  StartedApp s;
  const AlphaMask32 initial;
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(initial.rows[i], (i >= 4 && i <= 28) ? 0x07FFFFE0u : 0u) << i;

  // Three numbers replace rows 0 to 2 only. Row 4 still has its starting value, so a short list is
  // merged into the mask and does not clear the rest.
  EXPECT_TRUE(s.invoke("update_alpha_mask", args_of(R"({"rows":[1,2,3]})"))->value()->is_null());
  auto mask = *s.state().alpha_mask.get();
  EXPECT_EQ(mask.rows[0], 1u);
  EXPECT_EQ(mask.rows[2], 3u);
  EXPECT_EQ(mask.rows[3], 0u);
  EXPECT_EQ(mask.rows[4], 0x07FFFFE0u);

  // Sends 100 to 139, eight more than the mask has rows. The surplus is dropped without an error,
  // so the last row, 31, holds 100 + 31 = 131.
  std::string forty = "{\"rows\":[";
  for (int i = 0; i < 40; ++i) forty += (i ? "," : "") + std::to_string(100 + i);
  s.invoke("update_alpha_mask", args_of((forty + "]}").c_str()));
  mask = *s.state().alpha_mask.get();
  EXPECT_EQ(mask.rows[31], 131u);

  auto before = mask;
  s.invoke("update_alpha_mask", args_of(R"({"rows":[]})"));
  // The last list begins with a valid 7. Row 0 must still be 100 afterwards, so the whole list has
  // to be checked before the first row is written.
  for (const char* bad : {R"({"rows":[-1]})", R"({"rows":[1.5]})", R"({"rows":[7,"x"]})"})
    EXPECT_TRUE(s.invoke("update_alpha_mask", args_of(bad))->error().has_value()) << bad;
  EXPECT_EQ(*s.state().alpha_mask.get(), before);
}

TEST(BeginPetDrag, OnlyTheFirstOfTwoCallsLiftsAndEmits) {
  StartedApp s;
  // Drops whatever the start emitted, so the count below covers the two drag calls alone.
  s.desktop.bridge.clear_emitted();
  EXPECT_TRUE(s.invoke("begin_pet_drag", json::Value::object())->value()->is_null());
  auto first_at = *s.state().last_pet_drag_at.get();
  s.desktop.manual_clock()->advance(40ms);
  s.invoke("begin_pet_drag", json::Value::object());
  auto events = s.desktop.bridge.emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "kivo://pet-drag-motion");
  EXPECT_EQ(json::write(events[0].payload), R"({"phase":"started","vx":0.0,"vy":0.0,"railSliding":false})");
  // The second call emits nothing, yet it still moves the drag time forward by the 40 ms that
  // passed between the calls.
  EXPECT_EQ(*s.state().last_pet_drag_at.get(), *first_at + 40ms);
  EXPECT_TRUE(s.state().activity.lock()->native_drag_active());
}

// The pet starts out focused so that a test can tell whether the command cleared the flag.
class RestoreFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    s.desktop.workspace.add_app({501, "Editor", "com.example.editor"});
    s.desktop.workspace.add_app({777, "Terminal", "com.example.term"});
    s.state().pet_focused = true;
  }
  StartedApp s;
};

// A pid is stored and its application exists, so only the visible panel keeps the focus from being
// handed back.
TEST_F(RestoreFocus, VisiblePanelChangesNothing) {
  (void)s.desktop.windows.window("optimizer")->show();
  (void)s.state().previous_app_pid.set(501);
  s.invoke("restore_focus_after_pet_pat", json::Value::object());
  EXPECT_TRUE(s.state().pet_focused);
  EXPECT_FALSE(s.desktop.log.contains("workspace.activate 501"));
}

TEST_F(RestoreFocus, PrefersTheStoredPidThenTheRememberedOne) {
  (void)s.state().previous_app_pid.set(501);
  // The lock guard is a temporary that ends with this statement, so the lock is free again before
  // the command runs.
  s.state().activity.lock()->last_external_pid = 777;
  EXPECT_TRUE(s.invoke("restore_focus_after_pet_pat", json::Value::object())->value()->is_null());
  EXPECT_FALSE(s.state().pet_focused);
  EXPECT_TRUE(s.desktop.log.contains("workspace.activate 501"));
  EXPECT_EQ(s.state().previous_app_pid.get_or(std::nullopt), 501);  // read, not cleared

  (void)s.state().previous_app_pid.set(std::nullopt);
  // With no stored pid, the command falls back to the activity's remembered 777.
  s.invoke("restore_focus_after_pet_pat", json::Value::object());
  EXPECT_TRUE(s.desktop.log.contains("workspace.activate 777"));
}

// The panel really is shown, but its failing query makes the command go on as if it were hidden,
// so the pet loses its focus flag. Pid 0 is not activated; rfind from position 0 finds only log
// entries that begin with the given text.
TEST_F(RestoreFocus, FailedPanelQueryCountsAsHiddenAndNonPositivePidsAreSkipped) {
  (void)s.desktop.windows.window("optimizer")->show();
  s.desktop.windows.set_fail_queries("optimizer", true);
  (void)s.state().previous_app_pid.set(0);
  s.invoke("restore_focus_after_pet_pat", json::Value::object());
  EXPECT_FALSE(s.state().pet_focused);
  for (const auto& e : s.desktop.log.entries()) EXPECT_EQ(e.rfind("workspace.activate", 0), std::string::npos) << e;
}

// The command records the frontmost application for a later focus return and sets the perch guard
// time.
TEST(PreparePetClick, RecordsTheFrontmostOtherAppAndArmsTheGuard) {
  StartedApp s;
  s.desktop.workspace.add_app({501, "Editor", ""});
  s.desktop.workspace.set_frontmost(501);
  s.invoke("prepare_pet_click_interaction", json::Value::object());
  EXPECT_EQ(s.state().previous_app_pid.get_or(std::nullopt), 501);
  EXPECT_TRUE(s.state().activity.lock()->perch().last_guard_time().has_value());

  // With this program in front, the activity's remembered application is used.
  s.desktop.workspace.set_frontmost(s.desktop.process.pid());
  // 808 replaces the 501 recorded before, though no such application was added to the workspace:
  // the remembered pid is stored as it stands.
  s.state().activity.lock()->last_external_pid = 808;
  s.invoke("prepare_pet_click_interaction", json::Value::object());
  EXPECT_EQ(s.state().previous_app_pid.get_or(std::nullopt), 808);
}

}  // namespace
}  // namespace kivo::lib
