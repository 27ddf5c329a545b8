/*
 * Runs the two prompt commands as a page would see them, against a scripted loopback chat server.
 * The streaming command reports progress through an emit callback, one JSON payload per chunk, and
 * its return value says only whether the whole run succeeded. The connection command emits nothing
 * and returns a result record or an error text. Emitted stores the events in order so that tests
 * can compare names and payloads exactly.
 */
#include <gtest/gtest.h>

#include "prompt/commands.hpp"
#include "unit/prompt/fake_chat_server.hpp"

namespace {

using namespace kivo::prompt_engine;
using kivo::test::FakeChatServer;
using kivo::test::ScriptStep;
namespace json = kivo::json;

struct Emitted {
  std::vector<std::pair<std::string, std::string>> events;  // name, payload JSON
  // The returned callback keeps a pointer to this object, so the Emitted must outlive the command
  // it is passed to.
  EventEmit emitter() {
    return [this](std::string_view name, const json::Value& payload) {
      events.emplace_back(std::string(name), json::write(payload));
    };
  }
};

TEST(StreamOptimizePromptCommand, EmitsEachChunkThenResolvesWithNull) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200)),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("@role:research_analyst|分析师\n")),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("# 角色设定\n对比 --v 6")),
                         ScriptStep::bytes_of("data: [DONE]\n\n")});
  // The raw input carries two flags, --v 6 and --hd. The scripted answer repeats only the first,
  // so the final chunk has to list --hd as missing.
  auto request = json::read<OptimizeRequest>(
      R"({"rawInput":"对比两个方案 --v 6 --hd","isAutoRole":true,"roleTitle":"","roleSystemSpec":"",
          "candidateRoles":[{"id":"research_analyst","title":"分析师"}],"uiLocale":"zh-CN",
          "apiBaseUrl":")" + server.base_url() + R"(","apiKey":"k","modelName":"m"})");
  ASSERT_TRUE(request.ok()) << request.error().text();
  Emitted emitted;
  const auto result = run_stream_optimize_prompt(*request, emitted.emitter());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->is_null());
  // The role line is taken out of the text and becomes an event of its own with an empty delta.
  // Without a streamId in the request, the payloads have no stream or seq member.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"kivo://optimize-stream",
       R"({"delta":"","done":false,"error":null,"matchedRoleId":"research_analyst","matchedRoleTitle":"分析师"})"},
      {"kivo://optimize-stream",
       R"({"delta":"# 角色设定\n对比 --v 6","done":false,"error":null,"matchedRoleId":null,"matchedRoleTitle":null})"},
      {"kivo://optimize-stream",
       R"({"delta":"","done":true,"error":null,"matchedRoleId":null,"matchedRoleTitle":null,"triageTriggered":false,)"
       R"("missingHardTokens":["--hd"]})"},
  };
  EXPECT_EQ(emitted.events, expected);
}

// A page that names its stream gets each chunk tagged with the name and its place, the final one
// included, so that it can take its own chunks alone and tell one lost on the way.
TEST(StreamOptimizePromptCommand, NamedStreamNumbersEveryChunk) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200)),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("one ")),
                         ScriptStep::bytes_of(FakeChatServer::sse_delta("two")),
                         ScriptStep::bytes_of("data: [DONE]\n\n")});
  OptimizeRequest request;
  request.rawInput = "x";
  request.apiBaseUrl = server.base_url();
  request.apiKey = "k";
  request.uiLocale = "en";
  request.streamId = "page-1_a";
  Emitted emitted;
  ASSERT_TRUE(run_stream_optimize_prompt(request, emitted.emitter()).ok());
  ASSERT_GE(emitted.events.size(), 2u);
  std::string text;
  for (std::size_t i = 0; i < emitted.events.size(); ++i) {
    const auto chunk = json::parse(emitted.events[i].second);
    ASSERT_TRUE(chunk.ok());
    EXPECT_EQ(chunk->find("stream")->as_string(), "page-1_a");
    EXPECT_EQ(chunk->find("seq")->as_u64(), i);
    // done must be true on the last event and on no earlier one, so a page can stop listening when
    // it sees it.
    EXPECT_EQ(chunk->find("done")->as_bool(), i + 1 == emitted.events.size());
    text += chunk->find("delta")->as_string();
  }
  // Only the seven characters of "one two" are compared, so text the engine may add after the
  // model's answer does not matter here.
  EXPECT_EQ(text.substr(0, 7), "one two");
}

TEST(StreamOptimizePromptCommand, RefusesAStreamNameOutsideItsShapeBeforeAskingTheModel) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200)), ScriptStep::bytes_of("data: [DONE]\n\n")});
  // The names are refused for being empty, too long at 65 characters, or for holding a space or a
  // quote. The key is filled in, so the error cannot come from a blank key.
  for (const std::string& name : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("a\"b")}) {
    OptimizeRequest request;
    request.apiBaseUrl = server.base_url();
    request.apiKey = "k";
    request.streamId = name;
    Emitted emitted;
    const auto result = run_stream_optimize_prompt(request, emitted.emitter());
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), "invalid streamId");
    EXPECT_TRUE(emitted.events.empty());
  }
  // The name is checked before any connection is made, so four refused runs leave the server
  // without a single request.
  EXPECT_TRUE(server.requests().empty());
}

TEST(StreamOptimizePromptCommand, RejectsWithTheEngineTextAndSendsNoFinalChunk) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(429, "application/json") + "{}")});
  OptimizeRequest request;
  request.apiBaseUrl = server.base_url();
  request.apiKey = "k";
  request.uiLocale = "en";
  Emitted emitted;
  const auto result = run_stream_optimize_prompt(request, emitted.emitter());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Rate limit reached (429). Please retry shortly.");
  // The failure travels only as the command's error. A page that waits for a done chunk would wait
  // forever after a rejection.
  EXPECT_TRUE(emitted.events.empty());
}

TEST(TestLlmConnectionCommand, ResolvesWithTheResultRecord) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200, "application/json") + "{}")});
  const auto result = run_test_llm_connection({server.base_url(), "k", "m", "en"});
  ASSERT_TRUE(result.ok()) << result.error();
  const json::Value* latency = result->find("latencyMs");
  ASSERT_TRUE(latency && latency->is_int());
  // The latency differs from run to run, so the measured value is read back and built into the
  // expected text.
  const std::string n = std::to_string(latency->as_i64());
  // The last piece needs the x delimiter because its text contains a parenthesis followed by a
  // quote, which would end a plain raw string early.
  EXPECT_EQ(json::write(*result), R"({"ok":true,"latencyMs":)" + n + R"(,"message":"Connected ()" + n + R"x( ms)"})x");
  EXPECT_EQ(run_test_llm_connection({server.base_url(), "", "m", "en"}).error(), "API Key is required.");
}

}  // namespace
