/*
 * Sends page calls through a simulated desktop's bridge and checks who answers: the bridge itself
 * for built-in names, the installed command handler, or a rejection. The call helper invokes, runs
 * the pending work and returns a recording reply, while the list of handled commands shows whether
 * the handler accepted a call.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "support/json_writer.hpp"

namespace kivo::platform::sim {
namespace {

class CallRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowSpec pet{"pet", "/pet.html", "Kivo", {180, 220}, std::nullopt};
    ASSERT_TRUE(d.windows.create_windows({pet}).ok());
    d.bridge.set_command_handler([this](const PageCall& call, ReplyPtr reply) {
      // Returning false without touching the reply tells the bridge that the command is unknown,
      // and the bridge then rejects it by name.
      if (call.command != "set_pinned_state") return false;
      handled.push_back(call.command);
      reply->resolve(json::Value(true));
      return true;
    });
  }

  std::shared_ptr<RecordingReply> call(std::string command, json::Value args = json::Value::object(),
                                       CallOrigin origin = CallOrigin::OwnPage) {
    auto reply = std::make_shared<RecordingReply>();
    d.bridge.invoke(PageCall{"pet", std::move(command), std::move(args), origin}, reply);
    // Pending work must run before the reply is read, or it may not be settled yet.
    d.run_pending();
    return reply;
  }

  SimDesktop d;
  std::vector<std::string> handled;
};

TEST_F(CallRouterTest, UnknownNamesAreRejectedWithTheirNameAsSent) {
  // Names are matched exactly: a capital, a leading blank or hyphens make a different command.
  for (const char* name : {"Set_pinned_state", " set_pinned_state", "set-pinned-state", "plugin:window|fly"}) {
    auto r = call(name);
    EXPECT_EQ(r->error(), "Command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(call("set_pinned_state")->value(), json::Value(true));
}

TEST_F(CallRouterTest, ForeignCallersNeverReachTheDispatcher) {
  auto r = call("set_pinned_state", json::Value::object(), CallOrigin::Foreign);
  EXPECT_TRUE(r->error().has_value());
  EXPECT_TRUE(handled.empty());
}

TEST_F(CallRouterTest, BuiltinWindowQueriesAndEvents) {
  auto pos = call("plugin:window|outer_position", json::Value::object({{"label", "pet"}}));
  ASSERT_TRUE(pos->value().has_value()) << pos->error().value_or("");
  EXPECT_EQ(json::write(*pos->value()), R"({"x":0,"y":0})");
  EXPECT_EQ(call("plugin:window|outer_size", json::Value::object({{"label", "nope"}}))->error(), "window not found");
  std::vector<std::string> seen;
  d.bridge.subscribe("optimizer", [&](const std::string& e, const json::Value&) { seen.push_back(e); });
  // The caller is "pet" and the subscriber "optimizer", so an emit reaches other windows too.
  call("plugin:event|emit", json::Value::object({{"event", "kivo://bus"}, {"payload", 1}}));
  EXPECT_EQ(seen, std::vector<std::string>{"kivo://bus"});
  EXPECT_EQ(call("plugin:event|emit", json::Value::object({{"event", "bad name!"}}))->error(), "invalid event name");
}

TEST(EventNames, OnlyLettersDigitsAndFourMarks) {
  EXPECT_TRUE(is_valid_event_name("kivo://pet-drag-motion"));
  EXPECT_TRUE(is_valid_event_name("a_b:c/d-1"));
  // A blank, a non-ASCII letter, a dot and a question mark each spoil a name.
  for (const char* bad : {"", "kivo://a b", "kivo://ä", "x.y", "kivo://bus?"}) EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

}  // namespace
}  // namespace kivo::platform::sim
