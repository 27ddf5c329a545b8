// The activity loop with the real perch controller and probes on the simulated desktop: a user
// types in a chat application's field, the pet perches, follows the field as it grows, is slid
// along the rim, torn off and dropped, comes back on a click, and goes home after 12 s without work.
// Paced as the loop's driver paces it, every flight glides on fast ticks; typing that never pauses
// perches as soon as perching may engage again.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/windows/pet_docking.hpp"
#include "app/loop/activity_loop.hpp"
#include "perch/perch_hooks_adapter.hpp"
#include "perch/perch_loop_probing.hpp"
#include "eventually.hpp"
#include "window_fixture.hpp"

namespace kivo::lib::testing {
namespace {

using namespace std::chrono_literals;
using platform::Rect;

constexpr int kChatPid = 5100;
constexpr std::uint32_t kChatWindow = 31;

struct PerchLoop : WindowFixture {
  PerchLoop() {
    auto& d = desktop();
    d.accessibility.set_trusted(true);
    d.workspace.set_displays({Rect{0, 0, 1920, 1080}});
    d.workspace.add_app({kChatPid, "Chat", ""});
    d.workspace.set_windows({platform::ListedWindow{0, kChatPid, "Chat", window_bounds, kChatWindow, 1.0}});
    auto app_node = d.accessibility.app_node(kChatPid);
    auto window = d.accessibility.add_child(app_node, "AXWindow", window_bounds);
    app_node->attributes["AXFocusedWindow"] = platform::AxElement(window);
    field = d.accessibility.add_child(window, "AXTextArea", field_frame);
    field->attributes["AXValue"] = std::string("draft");
    field->attributes["AXSelectedTextRange"] = platform::AxRange{5, 0};
    field->attributes["AXFocused"] = true;
    d.accessibility.set_focused(kChatPid, field);
    d.workspace.set_frontmost(kChatPid);
    d.accessibility.set_frontmost_app(kChatPid);

    dock_pet_bottom_right(app(), false);
    state().activity.lock()->store_companion_enabled(true);
    probing = std::make_shared<window_perch::PerchLoopProbing>(app().platform());
    companion_activity::LoopHooks hooks;
    hooks.probing = probing;
    hooks.probe_thread = false;  // probes inside the tick: every step below is exact
    auto outbox = state().activity.lock()->outbox();
    loop = std::make_unique<companion_activity::ActivityLoop>(app(), outbox, hooks);
  }

  // Ticks the loop every 8 ms for the given time; keys are typed on every fourth tick when asked.
  void run_for(std::chrono::milliseconds span, bool typing = false) {
    for (auto t = 0ms; t < span; t += 8ms) {
      if (typing && (t.count() / 8) % 4 == 0) desktop().input.add_events(platform::kKeyDown, 1);
      advance(8ms);
      loop->tick();
    }
  }

  // Ticks as the loop's driver paces them when no input wakes it: 8 ms apart while the loop wants
  // fast ticks, else at its next slow tick. The time and the pet's position after every tick.
  struct Step {
    support::Instant at;
    window_perch::ScreenPoint pet;
  };
  std::vector<Step> run_paced(std::chrono::milliseconds span, std::optional<window_perch::ScreenPoint> stop_at = {}) {
    std::vector<Step> steps;
    support::Clock& clock = app().platform().clock();
    const support::Instant end = clock.now() + span;
    while (clock.now() < end && !(stop_at && !steps.empty() && steps.back().pet == *stop_at)) {
      auto pause = loop->wants_fast_ticks() ? 8ms : std::max<std::chrono::nanoseconds>(
                                                        8ms, support::elapsed_between(clock.now(), loop->next_slow_due()));
      advance(pause);
      loop->tick();
      steps.push_back({clock.now(), *controller().position()});
    }
    return steps;
  }

  // Keys at about 7 a second, never in step with the slow ticks, as a person types.
  void type_for(std::chrono::milliseconds span) {
    for (auto t = 0ms; t < span; t += 8ms) {
      if (++typing_tick_ % 17 == 0) desktop().input.add_events(platform::kKeyDown, 1);
      advance(8ms);
      loop->tick();
    }
  }
  // The auto-perch switch as the settings page flips it.
  void switch_auto_perch(bool on) {
    auto reply = started->invoke("set_auto_perch_enabled", json::Value::object({{"enabled", on}}), "optimizer");
    ASSERT_TRUE(kivo::testing::eventually([&] {
      run();
      return reply->answered();
    }));
    ASSERT_EQ(reply->error(), std::nullopt);
  }

  window_perch::PerchController controller() {
    auto activity = state().activity.lock();
    return dynamic_cast<window_perch::ControllerPerch&>(activity->perch()).controller();
  }
  template <class Fn>
  auto with_controller(Fn fn) {
    auto activity = state().activity.lock();
    activity->bump_generation();
    return fn(dynamic_cast<window_perch::ControllerPerch&>(activity->perch()).controller());
  }

  Rect window_bounds{200, 100, 1200, 800};
  Rect field_frame{400, 700, 600, 80};
  platform::sim::SimAxNodePtr field;
  std::shared_ptr<window_perch::PerchLoopProbing> probing;
  std::unique_ptr<companion_activity::ActivityLoop> loop;
  int typing_tick_ = 0;
};

TEST_F(PerchLoop, TypePerchGrowSlideTearDropRestoreAndGoHome) {
  run_for(1500ms);
  ASSERT_FALSE(controller().perched()) << "a focused field alone is no reason to fly";

  run_for(800ms, true);
  auto pc = controller();
  ASSERT_TRUE(pc.perched());
  EXPECT_EQ(pc.target->app_name, "Chat");
  EXPECT_EQ(pc.target->window_number, kChatWindow);
  EXPECT_EQ(pc.status(true).targetSource, "input_box");
  run_for(400ms);
  pc = controller();
  ASSERT_FALSE(pc.flying()) << "arrived";
  const double perch_y = pc.target->perch_y;

  // The field grows upward as the user writes; the pet follows it.
  field->frame = Rect{400, 640, 600, 140};
  run_for(600ms, true);
  pc = controller();
  ASSERT_TRUE(pc.perched());
  EXPECT_LT(pc.target->perch_y, perch_y);

  // Slide right along the rim, then tear off by pulling down.
  auto slid = with_controller([&](window_perch::PerchController& c) {
    return c.on_drag_move_constrained(app().platform().clock().now(), c.target->perch_x + 120, c.target->perch_y);
  });
  EXPECT_TRUE(slid.on_rim);
  auto torn = with_controller([&](window_perch::PerchController& c) {
    return c.on_drag_move_constrained(app().platform().clock().now(), slid.x, slid.y + 200);
  });
  EXPECT_TRUE(torn.free);
  // Dropped far away: that is home now, and a quiet time keeps the pet there.
  with_controller([&](window_perch::PerchController& c) {
    return c.on_drag_release_constrained(app().platform().clock().now(), 1500, 900);
  });
  run_for(500ms);
  pc = controller();
  EXPECT_FALSE(pc.perched());
  EXPECT_EQ(pc.home, (window_perch::ScreenPoint{1500, 900}));
  EXPECT_EQ(pc.preferred_rim_ratios.count("Chat"), 1u) << "the slide remembered its place";

  // Typing again perches at the remembered place; 12 s without work sends the pet home.
  run_for(900ms, true);
  ASSERT_TRUE(controller().perched());
  run_for(11000ms);
  ASSERT_TRUE(controller().perched());
  run_for(1500ms);
  pc = controller();
  EXPECT_FALSE(pc.perched());
  EXPECT_TRUE(pc.last_released.has_value());

  // A click on the pet right after it left brings it back.
  with_controller([&](window_perch::PerchController& c) {
    c.arm_pet_click_guard(app().platform().clock().now());
    return 0;
  });
  EXPECT_TRUE(controller().perched());
}

TEST_F(PerchLoop, ClosingTheFieldSendsThePetHome) {
  run_for(1500ms);
  run_for(800ms, true);
  ASSERT_TRUE(controller().perched());
  run_for(400ms);
  // The application closes its window and field; the next looks find nothing.
  desktop().workspace.set_windows({});
  field->attributes["AXFocused"] = false;
  run_for(13000ms);
  EXPECT_FALSE(controller().perched());
  EXPECT_EQ(controller().position(), controller().home);
}

TEST_F(PerchLoop, RimDragGoesFreeOnceTheUserLeavesTheWindow) {
  run_for(1500ms);
  run_for(800ms, true);
  run_for(400ms);
  ASSERT_TRUE(controller().perched());
  desktop().input.set_button(0, true);  // the pointer holds the pet all along
  auto slid = with_controller([&](window_perch::PerchController& c) {
    return c.on_drag_move_constrained(app().platform().clock().now(), c.target->perch_x + 60, c.target->perch_y);
  });
  ASSERT_TRUE(slid.on_rim);

  // While the application stays in front, the rim looks (on slow ticks) keep the slide.
  run_for(500ms);
  auto pc = controller();
  EXPECT_TRUE(pc.rim_drag);
  EXPECT_TRUE(pc.perched());

  // The user brings another window of this program to the front: the slide becomes a free drag.
  desktop().workspace.set_frontmost(app().platform().process.pid());
  run_for(500ms);
  pc = controller();
  EXPECT_FALSE(pc.rim_drag);
  EXPECT_TRUE(pc.native_drag) << "still dragged, now freely";
  EXPECT_FALSE(pc.perched());
  desktop().input.set_button(0, false);
}

// Every flight glides on 8 ms ticks to its end, whether the pet still holds a target (flying to a
// perch) or not (the return home), and whether it began on a tick of the loop or while it slept
// (a focus of the pet on the main thread). A stutter shows as few ticks with long jumps.
TEST_F(PerchLoop, EveryFlightGlidesOnFastTicksToItsEnd) {
  auto expect_glide = [&](const char* what, window_perch::ScreenPoint from, window_perch::ScreenPoint to) {
    SCOPED_TRACE(what);
    auto steps = run_paced(1500ms, to);
    const double distance = std::hypot(to.x - from.x, to.y - from.y);
    ASSERT_GT(distance, 100) << "a flight worth watching";
    window_perch::ScreenPoint was = from;
    std::optional<support::Instant> last;
    int flying_ticks = 0;
    double longest_jump = 0;
    std::chrono::nanoseconds longest_pause{0};
    for (const Step& s : steps) {
      if (was == to) break;
      longest_jump = std::max(longest_jump, std::hypot(s.pet.x - was.x, s.pet.y - was.y));
      if (last) longest_pause = std::max(longest_pause, s.at - *last);
      last = s.at;
      was = s.pet;
      ++flying_ticks;
    }
    EXPECT_EQ(was, to) << "arrived";
    EXPECT_GE(flying_ticks, 20) << "a 0.22 s flight on 8 ms ticks";
    EXPECT_LE(longest_pause, 8ms);
    EXPECT_LT(longest_jump, 0.15 * distance);
  };

  run_for(1500ms);
  run_for(800ms, true);
  run_for(2000ms);  // arrived, and the typing is long over
  ASSERT_TRUE(controller().perched());
  ASSERT_FALSE(controller().flying());
  const auto perch = *controller().position();
  const auto home = *controller().home;

  // Auto-perch off: the target is gone at once, the pet flies home.
  with_controller([&](window_perch::PerchController& c) {
    c.set_enabled(false, app().platform().clock().now());
    c.enabled = true;  // on again, with nothing to type on
    return 0;
  });
  ASSERT_FALSE(controller().perched());
  expect_glide("home", perch, home);

  // Home and idle, the loop sleeps between slow ticks; a focus of the pet right after it left
  // brings it back to the field, a flight that starts while the loop sleeps.
  run_paced(300ms);
  with_controller([&](window_perch::PerchController& c) {
    c.arm_pet_click_guard(app().platform().clock().now());
    return 0;
  });
  ASSERT_TRUE(controller().perched());
  expect_glide("back to the field", home, perch);
}

// Typing that goes on without a pause perches as soon as perching may engage: after auto-perch
// was switched off and on again, and after a password field stopped the sensing.
TEST_F(PerchLoop, ContinuousTypingPerchesRightAfterPerchingMayEngageAgain) {
  struct Case {
    const char* what;
    std::function<void()> interrupt;
  };
  const Case cases[] = {
      {"auto-perch off and on",
       [this] {
         switch_auto_perch(false);
         type_for(300ms);
         EXPECT_FALSE(controller().perched());
         switch_auto_perch(true);
       }},
      {"a password field",
       [this] {
         field->attributes["AXSubrole"] = std::string("AXSecureTextField");
         type_for(1000ms);
         EXPECT_FALSE(state().activity.lock()->sensing_active());
         field->attributes.erase("AXSubrole");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type_for(2000ms);  // typing starts: the pet perches, then the user keeps on typing
    ASSERT_TRUE(controller().perched());
    c.interrupt();
    auto waited = 0ms;
    while (!controller().perched() && waited < 10s) {
      type_for(8ms);
      waited += 8ms;
    }
    EXPECT_LE(waited, 500ms) << "perched after " << waited.count() << " ms of typing";
  }
}

}  // namespace
}  // namespace kivo::lib::testing
