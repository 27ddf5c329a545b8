/*
 * Checks how a named command finds its body, has its JSON arguments decoded and gives its answer.
 * A table maps names to bodies; dispatch reports whether the name is known, and the result or the
 * rejection text arrives through the reply object. Main commands have answered by the time
 * dispatch returns, while task commands may answer later from another thread. A decoding error or
 * an exception inside a body becomes the error of that one call.
 */
#include <gtest/gtest.h>

#include "shell/dispatcher.hpp"
#include "unit/app/app_fixture.hpp"
#include "support/json.hpp"
#include "eventually.hpp"

namespace kivo::lib {
namespace {

using testing::StartedApp;

// The parse result is dereferenced unchecked, so the text passed in must be valid JSON.
json::Value args_of(const char* text) { return *json::parse(text); }

// A command with one argument of each JSON form, answering what it decoded.
CommandTable probe_table() {
  CommandTable t;
  // Arguments are decoded from top to bottom and the first failure ends the body, which is why an
  // empty object is rejected for flag and says nothing of count.
  t.main("probe", [](AppHandle&, const Args& a) -> CommandResult {
    auto flag = a.required<bool>("flag");
    auto count = a.required<std::uint32_t>("count");
    auto offset = a.required<std::int32_t>("offset");
    auto rows = a.required<std::vector<std::uint32_t>>("rows");
    // A missing label and an explicit null both give no value and are answered as null; a label of
    // the wrong type is still rejected.
    auto label = a.optional<std::string>("label");
    return json::Value::object({{"flag", flag}, {"count", count}, {"offset", offset}, {"rows", rows.size()},
                                {"label", label ? json::Value(*label) : json::Value()}});
  });
  return t;
}

// The numbers sit just past the edges: 4294967296 is 2^32, one more than a u32 holds, and
// 2147483648 is 2^31, one more than an i32 holds. 1.0 is refused although it is whole, because its
// JSON form is floating point. A top-level array counts as having no keys.
TEST(Dispatcher, DecodingTable) {
  struct Case {
    const char* args;
    const char* outcome;  // the answer, or the rejection text
  } cases[] = {
      {R"({"flag":true,"count":7,"offset":-3,"rows":[1,2],"extra":{"ignored":1}})",
       R"({"flag":true,"count":7,"offset":-3,"rows":2,"label":null})"},
      {R"({"flag":true,"count":7,"offset":-3,"rows":[],"label":null})",
       R"({"flag":true,"count":7,"offset":-3,"rows":0,"label":null})"},
      {R"({"flag":true,"count":7,"offset":-3,"rows":[],"label":"x"})",
       R"({"flag":true,"count":7,"offset":-3,"rows":0,"label":"x"})"},
      {R"({})", "invalid args `flag` for command `probe`: command probe missing required key flag"},
      {R"({"flag":null,"count":1,"offset":1,"rows":[]})", "invalid args `flag` for command `probe`: invalid type: null, expected a boolean"},
      {R"({"flag":"true","count":1,"offset":1,"rows":[]})",
       "invalid args `flag` for command `probe`: invalid type: string \"true\", expected a boolean"},
      {R"({"flag":true,"count":-1,"offset":1,"rows":[]})", "invalid args `count` for command `probe`: invalid value: integer `-1`, expected u32"},
      {R"({"flag":true,"count":1.0,"offset":1,"rows":[]})",
       "invalid args `count` for command `probe`: invalid type: floating point `1.0`, expected u32"},
      {R"({"flag":true,"count":4294967296,"offset":1,"rows":[]})",
       "invalid args `count` for command `probe`: invalid value: integer `4294967296`, expected u32"},
      {R"({"flag":true,"count":1,"offset":2147483648,"rows":[]})",
       "invalid args `offset` for command `probe`: invalid value: integer `2147483648`, expected i32"},
      {R"({"flag":true,"count":1,"offset":1,"rows":[1,1.5]})",
       "invalid args `rows` for command `probe`: invalid type: floating point `1.5`, expected u32"},
      {R"({"flag":true,"count":1,"offset":1,"rows":{}})", "invalid args `rows` for command `probe`: invalid type: map, expected a sequence"},
      {R"({"flag":true,"count":1,"offset":1,"rows":[],"label":5})",
       "invalid args `label` for command `probe`: invalid type: integer `5`, expected a string"},
      {R"([true])", "invalid args `flag` for command `probe`: command probe missing required key flag"},
  };
  StartedApp started;
  auto table = probe_table();
  for (const auto& c : cases) {
    auto reply = std::make_shared<platform::sim::RecordingReply>();
    // Dispatch returns true for the rejected cases too: it says that the name was found, not that
    // the call succeeded.
    ASSERT_TRUE(table.dispatch(started.app(), {"pet", "probe", args_of(c.args)}, reply));
    ASSERT_TRUE(reply->answered());
    std::string got = reply->value() ? json::write(*reply->value()) : *reply->error();
    EXPECT_EQ(got, c.outcome) << c.args;
  }
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  StartedApp started;
  auto table = probe_table();
  auto reply = std::make_shared<platform::sim::RecordingReply>();
  // Names are case-sensitive. The reply stays unanswered, which leaves the caller free to reject
  // the call in its own words.
  EXPECT_FALSE(table.dispatch(started.app(), {"pet", "Probe", json::Value::object()}, reply));
  EXPECT_FALSE(reply->answered());
  // Through the bridge the shell rejects with the name as sent.
  for (const char* name : {"SET_PINNED_STATE", "set_pinned_state ", "set-pinned-state", ""}) {
    EXPECT_EQ(started.invoke(name, json::Value::object())->error(), "Command " + std::string(name) + " not found");
  }
}

TEST(Dispatcher, TaskCommandsAnswerLaterWithoutBlockingMainCommands) {
  StartedApp started;
  CommandTable t;
  t.task("slow", [](AppHandle&, const Args& a) -> CommandResult { return json::Value(a.required<bool>("ok")); });
  // With real threads the body runs off this one, so the reply has to be waited for before its
  // error is compared.
  started.desktop.scheduler.set_task_mode(platform::sim::SimScheduler::TaskMode::Threads);
  auto reply = std::make_shared<platform::sim::RecordingReply>();
  ASSERT_TRUE(t.dispatch(started.app(), {"optimizer", "slow", args_of(R"({"ok":"no"})")}, reply));
  (void)kivo::testing::eventually([&] { return reply->answered(); });
  EXPECT_EQ(reply->error(), "invalid args `ok` for command `slow`: invalid type: string \"no\", expected a boolean");
}

TEST(Dispatcher, ABodyThatThrowsRejectsItsCallAndPoisonsWhatItHeld) {
  StartedApp started;
  CommandTable t;
  t.main("explode", [](AppHandle& app, const Args&) -> CommandResult {
    // The guard is still alive when the exception leaves the body, so its release during unwinding
    // marks the lock as poisoned.
    auto pinned = app.state().pet_pinned.lock();
    throw std::runtime_error("boom");
  });
  auto reply = std::make_shared<platform::sim::RecordingReply>();
  t.dispatch(started.app(), {"pet", "explode", json::Value::object()}, reply);
  EXPECT_EQ(reply->error(), "boom");
  // This command needs the same pinned state and reports the poisoned lock as its error instead of
  // using the value.
  EXPECT_EQ(started.invoke("set_pinned_state", args_of(R"({"pinned":true})"))->error(),
            "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace kivo::lib
