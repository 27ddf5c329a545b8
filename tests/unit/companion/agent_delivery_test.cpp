// Delivery of agent reports to the pet inside the running program: the switches that gate it, the
// cue per status, the "kivo://agent-status" payload, and the demo command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "audio/channel.hpp"
#include "companion/agent_bridge/agent_notify.hpp"
#include "companion/registration/agent_routes.hpp"
#include "support/json.hpp"
#include "unit/app/app_fixture.hpp"

namespace kivo::agent_bridge {
namespace {

using namespace std::chrono_literals;

// Each test starts with a running app whose audio commands land in a 16-slot channel that the test
// reads itself, with the companion switched on. Emitted events are cleared last, so nothing from
// the start-up or the switching is counted as a delivery.
struct DeliveryFixture : ::testing::Test {
  DeliveryFixture() {
    auto [tx, rx] = audio_engine::make_channel<audio_engine::AudioCommand>(16);
    started.state().audio_tx = audio_engine::AudioEngineHandle(std::move(tx));
    audio_rx.emplace(std::move(rx));
    started.state().activity.lock()->store_companion_enabled(true);
    started.desktop.bridge.clear_emitted();
  }

  // Drains the channel without waiting: the deadline is already now, so the loop ends as soon as
  // nothing is queued. Commands that are not clip cues are taken out and dropped. A second call
  // therefore returns only cues queued since the first, and a cue has to be queued before the
  // tested call returns.
  std::vector<audio_engine::ClipCue> cues() {
    std::vector<audio_engine::ClipCue> out;
    audio_engine::AudioCommand cmd;
    while (audio_rx->recv_until(std::chrono::steady_clock::now(), cmd) ==
           audio_engine::Receiver<audio_engine::AudioCommand>::Outcome::Message) {
      if (auto* cue = std::get_if<audio_engine::Cue>(&cmd)) {
        if (auto* clip = std::get_if<audio_engine::ClipCue>(&cue->cue)) out.push_back(*clip);
      }
    }
    return out;
  }

  // Unlike cues(), this takes nothing away: it lists the matching events since the last
  // clear_emitted(), and a second call gives the same list again.
  std::vector<std::string> agent_events() {
    std::vector<std::string> out;
    for (const auto& e : started.desktop.bridge.emitted()) {
      if (e.event == "kivo://agent-status") out.push_back(json::write(e.payload));
    }
    return out;
  }

  lib::testing::StartedApp started;
  // Optional because the channel is only made in the constructor body, after the members have been
  // initialised.
  std::optional<audio_engine::Receiver<audio_engine::AudioCommand>> audio_rx;
};

TEST_F(DeliveryFixture, CuePerStatusAndPayload) {
  struct Row {
    AgentStatusKind status;
    std::optional<audio_engine::ClipCue> cue;
  } rows[] = {
      {AgentStatusKind::Waiting, audio_engine::ClipCue::PetPat},
      {AgentStatusKind::Done, audio_engine::ClipCue::OptimizeDone},
      {AgentStatusKind::Error, audio_engine::ClipCue::PanelOpen},
      {AgentStatusKind::Thinking, std::nullopt},
      {AgentStatusKind::Idle, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(status_name(r.status)));
    // Without this the size check below would also count the events of earlier rows.
    started.desktop.bridge.clear_emitted();
    SanitizedAgentEvent e{r.status, std::string("Codex"), std::nullopt};
    // True for Thinking and Idle as well: the result tells of delivery, not of a sound.
    EXPECT_TRUE(dispatch_agent_event(started.app(), e));
    // Kept in a variable because a second cues() would find the channel already drained.
    const auto played = cues();
    if (r.cue) {
      // Fatal, since the next line indexes played[0].
      ASSERT_EQ(played.size(), 1u);
      EXPECT_EQ(played[0], *r.cue);
    } else {
      EXPECT_TRUE(played.empty());
    }
    ASSERT_EQ(agent_events().size(), 1u);
    EXPECT_EQ(agent_events()[0], e.to_json());
  }
}

TEST_F(DeliveryFixture, EitherSwitchOffDeliversNothing) {
  started.state().preferences.lock()->agentBridgeEnabled = false;
  EXPECT_FALSE(dispatch_agent_event(started.app(), SanitizedAgentEvent{AgentStatusKind::Done, {}, {}}));
  // Switched back on so that the second refusal can only come from the companion switch.
  started.state().preferences.lock()->agentBridgeEnabled = true;
  started.state().activity.lock()->store_companion_enabled(false);
  EXPECT_FALSE(dispatch_agent_event(started.app(), SanitizedAgentEvent{AgentStatusKind::Done, {}, {}}));
  // Checked once after both dispatches, so a cue or event from either of them would show.
  EXPECT_TRUE(cues().empty());
  EXPECT_TRUE(agent_events().empty());
}

TEST_F(DeliveryFixture, DemoCommand) {
  auto reply = started.invoke("trigger_agent_status_demo", json::Value::object());
  ASSERT_TRUE(reply->answered());
  EXPECT_EQ(json::write(*reply->value()), "true");
  // With no arguments the demo falls back to "done" from "Claude Code". back() is needed because
  // this test never clears the emitted events, so they pile up from call to call.
  EXPECT_EQ(agent_events().back(), R"({"status":"done","agent":"Claude Code","message":null})");
  EXPECT_EQ(cues(), std::vector<audio_engine::ClipCue>{audio_engine::ClipCue::OptimizeDone});

  // An empty agent is sanitised away; an unknown status answers false without a sound.
  reply = started.invoke("trigger_agent_status_demo", *json::parse(R"({"status":"waiting","agent":""})"));
  EXPECT_EQ(agent_events().back(), R"({"status":"waiting","agent":null,"message":null})");
  reply = started.invoke("trigger_agent_status_demo", *json::parse(R"({"status":"bogus"})"));
  EXPECT_EQ(json::write(*reply->value()), "false");

  started.state().preferences.lock()->agentBridgeEnabled = false;
  // Throws away the cue still queued from the "waiting" demo above, which would otherwise fail the
  // empty check below.
  cues();
  reply = started.invoke("trigger_agent_status_demo", *json::parse(R"({"status":"waiting"})"));
  EXPECT_EQ(json::write(*reply->value()), "false");
  EXPECT_TRUE(cues().empty());
}

TEST_F(DeliveryFixture, StatusNamesTheProgramHookLinesStart) {
  // The running test program has no kivo-tovli beside it, so it is the program itself.
  auto reply = started.invoke("agent_bridge_status", json::Value::object(), "optimizer");
  ASSERT_TRUE(reply->answered());
  const auto status = reply->value();
  ASSERT_TRUE(status.has_value());
  const json::Value* program = status->find("hookProgram");
  ASSERT_NE(program, nullptr);
  ASSERT_TRUE(program->is_string());
  // readlink() writes no terminator, so the array is zeroed and one byte is held back to end the
  // string.
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(program->as_string(), self);

  // What the listener's settling tells the pages carries it too; a path unknown to the page is null.
  EXPECT_EQ(bridge_status_json({}, 27431, "/opt/It's here/bin/kivo-tovli").find("hookProgram")->as_string(),
            "/opt/It's here/bin/kivo-tovli");
  EXPECT_TRUE(bridge_status_json({}, 27431, "").find("hookProgram")->is_null());
}

TEST_F(DeliveryFixture, ListenersDeliverIntoTheApp) {
  ListenerOptions options;
  // Port 0 lets the kernel pick a free one, which tcp_port() reports later. The process id in the
  // socket path keeps runs side by side apart.
  options.port = 0;
  options.socket_path = "/tmp/kivo-delivery-test-" + std::to_string(::getpid()) + ".sock";
  BridgeListeners listeners;
  lib::AppHandle app = started.app();
  // The handler holds its own copy of the app handle; "mutable" keeps that copy from being const
  // inside the lambda.
  listeners.start([app](const SanitizedAgentEvent& e) mutable { return dispatch_agent_event(app, e); }, options);
  // Waits up to 3 s for the socket, so that the notification is not sent before there is anything
  // to connect to.
  ASSERT_TRUE(listeners.unix_listening(3s));
  EXPECT_EQ(notify_main({"--notify", "error", "Build broke", "--agent", "CI"},
                        NotifyTarget{options.socket_path, listeners.tcp_port(3s)}),
            0);
  // Looked for with no further wait, so the test relies on the event having been delivered by the
  // time notify_main returns 0.
  EXPECT_EQ(agent_events().back(), R"({"status":"error","agent":"CI","message":"Build broke"})");
  // Stopped while the fixture's app still exists, because the handler calls into it.
  listeners.stop();
}

}  // namespace
}  // namespace kivo::agent_bridge
