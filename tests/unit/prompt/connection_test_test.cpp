/*
 * Tests the connection check, which sends one tiny chat request and judges the endpoint by the
 * response head. Each case scripts a loopback server, calls test_model_connection with shortened
 * limits and compares the message in the chosen locale. Blank fields are refused before anything
 * is sent, and failures come back as ready-worded text.
 */
#include <gtest/gtest.h>

#include "prompt/connection_test.hpp"
#include "unit/prompt/fake_chat_server.hpp"

namespace {

using namespace kivo::prompt_engine;
using kivo::test::FakeChatServer;
using kivo::test::ScriptStep;
using namespace std::chrono_literals;

// The extra slash and the spaces around key and model are deliberate: the assertions on the sent
// request show that they are removed.
ConnectionTestRequest request_for(const FakeChatServer& server, std::string locale = "en") {
  return {server.base_url() + "/", " key ", " m1 ", std::move(locale)};
}

ConnectionTestOptions fast() {
  ConnectionTestOptions o;
  o.limits = TransferLimits{Millis{3000}, Millis{0}, Millis{0}, Millis{1500}};
  return o;
}

TEST(TestModelConnection, SuccessMeasuresTheHeadAndSkipsTheBody) {
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200, "text/html")), ScriptStep::wait(5s),
                         ScriptStep::bytes_of("not json")});
  const auto started = std::chrono::steady_clock::now();
  const auto result = test_model_connection(request_for(server), fast());
  ASSERT_TRUE(result.ok()) << result.error();
  // The 4 s limit sits below the script's 5 s pause, so waiting for the body would break it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);  // the body was not waited for
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(result->message, "Connected (" + std::to_string(result->latencyMs) + " ms)");
  const std::string json = kivo::json::to_string(*result);
  EXPECT_EQ(json, R"({"ok":true,"latencyMs":)" + std::to_string(result->latencyMs) + R"(,"message":")" +
                      result->message + "\"}");

  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.target, "/v1/chat/completions");
  EXPECT_EQ(sent.headers.at("authorization"), "Bearer key");
  EXPECT_EQ(sent.headers.at("content-type"), "application/json");
  // max_tokens 1 keeps the answer as short as possible, and stream is off. The keys are compared
  // in alphabetical order.
  EXPECT_EQ(sent.body, R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"m1","stream":false})");

  // A 204 without a body or content type also counts as a working connection.
  FakeChatServer zh_server({ScriptStep::bytes_of(FakeChatServer::head(204, ""))});
  const auto zh = test_model_connection(request_for(zh_server, "zh-CN"), fast());
  ASSERT_TRUE(zh.ok());
  EXPECT_EQ(zh->message, "连接正常（" + std::to_string(zh->latencyMs) + " ms）");
}

TEST(TestModelConnection, RejectsBlankFieldsKeyFirst) {
  FakeChatServer server({});
  // Only the exact "en" selects English, so "EN" gets the Chinese texts.
  auto req = request_for(server, "EN");
  req.apiKey = "  ";
  req.modelName = "";
  // Key and model are both blank here, and the key is the one reported.
  EXPECT_EQ(test_model_connection(req, fast()).error(), "请填写 API Key。");
  req.uiLocale = "en";
  EXPECT_EQ(test_model_connection(req, fast()).error(), "API Key is required.");
  req.apiKey = "k";
  EXPECT_EQ(test_model_connection(req, fast()).error(), "Model ID is required.");
  req.uiLocale = "zh";
  EXPECT_EQ(test_model_connection(req, fast()).error(), "请填写模型名称。");
  EXPECT_TRUE(server.requests().empty());
}

TEST(TestModelConnection, FailuresAreWordedByKind) {
  FakeChatServer slow({ScriptStep::wait(5s)});
  // The text says 8s although no limit set in fast() is longer than 3 s, so the number is fixed
  // wording and not a measured time.
  EXPECT_EQ(test_model_connection(request_for(slow), fast()).error(), "Connection timed out (8s).");
  FakeChatServer slow_zh({ScriptStep::wait(5s)});
  EXPECT_EQ(test_model_connection(request_for(slow_zh, "zh-CN"), fast()).error(), "连接超时（8s），请检查网络或接口地址。");

  FakeChatServer unauthorized({ScriptStep::bytes_of(FakeChatServer::head(401, "application/json") + "{}")});
  EXPECT_EQ(test_model_connection(request_for(unauthorized), fast()).error(),
            "Invalid API Key or mismatched Base URL (401).");
  FakeChatServer broken({ScriptStep::bytes_of(FakeChatServer::head(500, "application/json") +
                                              R"({"error":{"message":"down"}})")});
  EXPECT_EQ(test_model_connection(request_for(broken, "zh-CN"), fast()).error(), "接口错误 (500)：down");

  int closed_port;
  {
    // Leaving the scope destroys the server, which leaves a port number where nothing is
    // listening.
    FakeChatServer gone({});
    closed_port = gone.port();
  }
  ConnectionTestRequest refused{"http://127.0.0.1:" + std::to_string(closed_port), "k", "m", "en"};
  const auto result = test_model_connection(refused, fast());
  ASSERT_FALSE(result.ok());
  // Only the prefix is compared, because the rest describes the failed connection and is not fixed
  // by this test.
  EXPECT_EQ(result.error().rfind("Connection failed: ", 0), 0u) << result.error();
}

}  // namespace
