// The activity loop on the simulated desktop, one tick at a time on an injected clock, with the
// test thread as the main thread (availability refreshes run inline) and drains done by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/channel.hpp"
#include "app/loop/activity_loop.hpp"
#include "app/loop/event_forwarder.hpp"
#include "app/loop/input_wake.hpp"
#include "support/json.hpp"
#include "app_fixture.hpp"
#include "eventually.hpp"

namespace kivo::companion_activity {
namespace {

using namespace std::chrono_literals;

struct LoopFixture : ::testing::Test {
  LoopFixture() {
    auto [tx, rx] = audio_engine::make_channel<audio_engine::AudioCommand>(128);
    started.state().audio_tx = audio_engine::AudioEngineHandle(std::move(tx));
    audio_rx.emplace(std::move(rx));
    started.state().activity.lock()->store_companion_enabled(true);
    started.state().activity.lock()->perch().set_home_logical_pos(1200, 700);
    *started.state().pet_logical_pos.lock() = lib::LogicalPos{1200, 700};
    started.desktop.run_pending();
    started.desktop.bridge.clear_emitted();
    loop.emplace(started.app(), started.startup.outbox);
  }

  void tick(std::chrono::milliseconds after = 8ms) {
    started.desktop.manual_clock()->advance(after);
    loop->tick();
  }
  void drain() {
    MagicLoopHooks magic;
    drain_pet_mailbox(started.app(), *started.startup.outbox, magic);
    started.desktop.run_pending();
  }
  std::vector<std::string> events(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : started.desktop.bridge.emitted())
      if (e.event == name) out.push_back(json::write(e.payload));
    return out;
  }
  std::vector<audio_engine::KeyStrike> strikes() {
    std::vector<audio_engine::KeyStrike> out;
    audio_engine::AudioCommand cmd;
    while (audio_rx->recv_until(std::chrono::steady_clock::now(), cmd) ==
           audio_engine::Receiver<audio_engine::AudioCommand>::Outcome::Message)
      if (auto* cue = std::get_if<audio_engine::Cue>(&cmd))
        if (auto* k = std::get_if<audio_engine::KeyStrike>(&cue->cue)) out.push_back(*k);
    return out;
  }
  void keys(std::uint32_t n) { started.desktop.input.add_events(platform::kKeyDown, n); }
  bool sensing() { return started.state().activity.lock()->sensing_active(); }

  lib::testing::StartedApp started;
  std::optional<audio_engine::Receiver<audio_engine::AudioCommand>> audio_rx;
  std::optional<ActivityLoop> loop;
};

// A tick's magic payload waits in the mailbox; the cast pipeline may have moved on meanwhile.
TEST_F(LoopFixture, AMagicStateInTheMailboxGoesOutAsTheStateStandsWhenDrained) {
  struct Casting : MagicLoopHooks {
    std::optional<json::Value> current_state() override { return json::Value::object({{"phase", "casting"}}); }
  };
  started.startup.outbox->magic_state(json::Value::object({{"phase", "idle"}}));
  Casting casting;
  drain_pet_mailbox(started.app(), *started.startup.outbox, casting);
  started.desktop.run_pending();
  EXPECT_EQ(events("kivo://magic-state"), std::vector<std::string>{R"({"phase":"casting"})"});

  // Without a magic optimizer the tick's own payload goes out.
  started.desktop.bridge.clear_emitted();
  started.startup.outbox->magic_state(json::Value::object({{"phase", "idle"}}));
  drain();
  EXPECT_EQ(events("kivo://magic-state"), std::vector<std::string>{R"({"phase":"idle"})"});
}

TEST_F(LoopFixture, TypingStrikesSoundOncePerTickWithCountCappedAt4AndReachThePage) {
  tick();  // first tick: slow, availability refreshed, sensing starts
  ASSERT_TRUE(sensing());
  tick();  // baseline key sample
  keys(8);
  tick();
  auto sounded = strikes();
  ASSERT_EQ(sounded.size(), 1u);
  EXPECT_EQ(sounded[0].count, 4);
  EXPECT_FALSE(sounded[0].perched);
  drain();
  auto strike = events("kivo://key-strike");
  ASSERT_EQ(strike.size(), 1u);
  EXPECT_NE(strike[0].find(R"("hand":"left","seq":1,)"), std::string::npos) << strike[0];
  EXPECT_NE(strike[0].find(R"("state":"typing")"), std::string::npos);

  // The next sample carries the keys; the strike was already sounded, so it stays silent.
  for (int i = 0; i < 30; ++i) tick();
  drain();
  auto samples = events("kivo://companion-sample");
  ASSERT_FALSE(samples.empty());
  bool counted = false;
  for (const auto& s : samples) counted = counted || s.find(R"("count":8,)") != std::string::npos;
  EXPECT_TRUE(counted);
  EXPECT_TRUE(strikes().empty());
}

// Off the main thread a slow tick's refresh of the window facts waits for the drain that carries
// its sample, so the two take one main-loop turn; left undrained, it goes on its own at the next.
TEST_F(LoopFixture, ASlowTicksRefreshRidesWithItsDrain) {
  auto tick_off_main = [this](std::chrono::milliseconds after) { std::thread([&] { tick(after); }).join(); };
  started.state().optimizer_visible.store(true);  // stale: no panel is shown
  tick_off_main(8ms);                             // the first tick is slow
  EXPECT_EQ(started.desktop.run_pending(), 0u) << "nothing of its own for the main thread";
  EXPECT_TRUE(started.state().optimizer_visible.load());
  drain();
  EXPECT_FALSE(started.state().optimizer_visible.load()) << "the drain refreshed the facts first";
  EXPECT_FALSE(events("kivo://companion-sample").empty());

  started.state().optimizer_visible.store(true);
  tick_off_main(224ms);
  tick_off_main(224ms);  // no drain came between the two slow ticks
  EXPECT_GE(started.desktop.run_pending(), 1u);
  EXPECT_FALSE(started.state().optimizer_visible.load());
}

TEST_F(LoopFixture, PanelOpenPausesAndAGapInterruptsWithFocus) {
  tick();
  ASSERT_TRUE(sensing());
  EXPECT_TRUE(loop->wants_key_wakes());
  started.state().optimizer_visible.store(true);
  tick();
  EXPECT_FALSE(sensing());
  EXPECT_FALSE(loop->wants_key_wakes()) << "keys typed into the panel need not wake the loop";
  drain();
  EXPECT_EQ(events("kivo://companion-interrupt"), std::vector<std::string>{R"("focus")"});

  started.state().optimizer_visible.store(false);
  started.desktop.bridge.clear_emitted();
  tick(224ms);
  ASSERT_TRUE(sensing());
  tick(3200ms);
  EXPECT_FALSE(sensing()) << "the gap tick resets and skips its own availability check";
  drain();
  EXPECT_EQ(events("kivo://companion-interrupt"), std::vector<std::string>{R"("focus")"});
  tick();
  EXPECT_FALSE(sensing()) << "a fast tick does not ask while not sensing";
  tick(224ms);
  EXPECT_TRUE(sensing());
  EXPECT_TRUE(loop->wants_key_wakes());
}

// Keys wake the sleeping loop only while it has a use for them; the pointer and probes always do.
TEST(InputWake, KeysWakeOnlyWhileWanted) {
  const auto soon = [] { return std::chrono::steady_clock::now() + 20ms; };
  InputWake wake;
  wake.notify(platform::InputKind::Key);
  EXPECT_TRUE(wake.sleep_until(soon()));
  wake.set_keys_wake(false);
  wake.notify(platform::InputKind::Key);
  EXPECT_FALSE(wake.sleep_until(soon()));
  wake.notify(platform::InputKind::Pointer);
  EXPECT_TRUE(wake.sleep_until(soon()));
  wake.notify();
  EXPECT_TRUE(wake.sleep_until(soon()));
  EXPECT_FALSE(wake.sleep_until(soon())) << "a wake-up is taken once";
}

TEST_F(LoopFixture, ARefreshOnTheLoopThreadNeverWaitsForABusyMainLoop) {
  tick();
  ASSERT_TRUE(sensing());
  started.desktop.workspace.set_frontmost(started.app().platform().process.pid());
  // The loop on its own thread, the main loop busy (nothing runs its queue): slow ticks go on.
  auto tick_elsewhere = [&](std::chrono::milliseconds after) {
    std::atomic<bool> done{false};
    std::thread loop_thread([&] {
      tick(after);
      done = true;
    });
    const bool in_time = kivo::testing::eventually([&] { return done.load(); });
    if (!in_time) started.startup.outbox->close();  // lets a waiting tick go, so the failure shows
    loop_thread.join();
    return in_time;
  };
  ASSERT_TRUE(tick_elsewhere(224ms)) << "a slow tick waited for the main thread";
  EXPECT_TRUE(sensing()) << "answered from the facts it had";
  ASSERT_TRUE(tick_elsewhere(224ms));
  EXPECT_TRUE(sensing()) << "one refresh at a time: still waiting for the first";
  // The main loop gets to the refresh; the next slow tick sees this program in front.
  started.desktop.run_pending();
  ASSERT_TRUE(tick_elsewhere(224ms));
  EXPECT_FALSE(sensing());
}

TEST_F(LoopFixture, SecureInputAndSwitchingOffStopSensing) {
  tick();
  ASSERT_TRUE(sensing());
  started.desktop.keyboard.set_secure_input(true);
  tick();
  EXPECT_FALSE(sensing());
  drain();
  EXPECT_EQ(events("kivo://companion-interrupt"), std::vector<std::string>{R"("disabled")"});
  started.desktop.keyboard.set_secure_input(false);

  started.state().activity.lock()->set_preference(false);
  started.desktop.bridge.clear_emitted();
  for (int i = 0; i < 60; ++i) tick();
  EXPECT_FALSE(sensing());
  drain();
  for (const auto& s : events("kivo://companion-sample")) EXPECT_NE(s.find(R"("enabled":false)"), std::string::npos);
}

TEST_F(LoopFixture, ClickOpensThePanelDragMovesAndLandsAndRightHoldOpensTheQuickMenu) {
  auto& input = started.desktop.input;
  tick();
  // A click on the body.
  input.set_pointer({1300, 800});
  tick();
  input.set_button(0, true);
  tick();
  input.set_button(0, false);
  tick();
  drain();
  EXPECT_TRUE(started.state().optimizer_visible.load()) << "a click on the pet opens the panel";
  (void)started.invoke("toggle_optimizer_window", json::Value::object({{"forceOpen", false}}), "optimizer");

  // A drag of 50 px lands the pet where it was dropped.
  started.desktop.manual_clock()->advance(1s);
  input.set_button(0, true);
  tick();
  for (int i = 1; i <= 5; ++i) {
    input.set_pointer({1300.0 + 10 * i, 800});
    tick();
    if (i == 1) drain();
  }
  input.set_button(0, false);
  tick();
  drain();
  auto motion = events("kivo://pet-drag-motion");
  ASSERT_EQ(motion.size(), 2u) << "one drain per slot value: the start, then the landing";
  EXPECT_NE(motion.front().find(R"("phase":"started")"), std::string::npos);
  EXPECT_NE(motion.back().find(R"("phase":"landed")"), std::string::npos);
  EXPECT_EQ(events("kivo://pet-drag-ended").size(), 1u);
  EXPECT_EQ(*started.state().pet_logical_pos.get(), (std::optional<lib::LogicalPos>(lib::LogicalPos{1250, 700})));
  EXPECT_EQ(started.state().activity.lock()->perch().position(), (std::optional<PetPoint>(PetPoint{1250, 700})));

  // A right press held still for 340 ms opens the quick menu.
  started.desktop.log.clear();
  input.set_button(1, true);
  tick();
  for (int i = 0; i < 45; ++i) tick();
  input.set_button(1, false);
  tick();
  drain();
  bool popped = false;
  for (const auto& c : started.desktop.log.entries()) popped = popped || c.find("menu.popup") != std::string::npos;
  EXPECT_TRUE(popped);
}

// Drains never wait for a busy main loop and wake no thread of their own: updates queue one drain
// at a time, and that drain carries whatever the mailbox holds when the main loop gets to it.
TEST_F(LoopFixture, UpdatesQueueOneDrainWhileTheMainLoopIsBusy) {
  auto outbox = started.startup.outbox;
  post_drains_to_main(started.app(), outbox, std::make_shared<MagicLoopHooks>());
  outbox->drag_ended();
  outbox->gaze(std::nullopt, true);
  outbox->drag_ended();
  EXPECT_EQ(started.desktop.run_pending(), 1u);
  EXPECT_EQ(events("kivo://pet-drag-ended").size(), 1u);
  EXPECT_EQ(events("kivo://pet-dizzy").size(), 1u);

  // With that drain done, the next update queues a new one.
  outbox->drag_ended();
  EXPECT_EQ(started.desktop.run_pending(), 1u);
  EXPECT_EQ(events("kivo://pet-drag-ended").size(), 2u);

  // A closed mailbox queues nothing more.
  outbox->close(0ms);
  outbox->drag_ended();
  EXPECT_EQ(started.desktop.run_pending(), 0u);
}

}  // namespace
}  // namespace kivo::companion_activity
