// The streaming engine against a scripted loopback server.
#include <gtest/gtest.h>

#include <thread>

#include "prompt/api_errors.hpp"
#include "prompt/prompt_messages.hpp"
#include "prompt/streaming_engine.hpp"
#include "prompt/system_prompts.hpp"
#include "unit/prompt/fake_chat_server.hpp"
#include "eventually.hpp"

namespace {

using namespace kivo::prompt_engine;
using kivo::test::FakeChatServer;
using kivo::test::ScriptStep;
using namespace std::chrono_literals;
namespace json = kivo::json;

// The key is padded with spaces so that the authorization checks also show it being trimmed.
// modelName and the role switches keep their defaults unless a test sets them.
OptimizeRequest base_request(const FakeChatServer& server, std::string raw = "hi there") {
  OptimizeRequest r;
  r.rawInput = std::move(raw);
  r.roleId = "general_structurer";
  r.roleTitle = "Consultant";
  r.roleSystemSpec = "Be structured.";
  r.uiLocale = "en";
  r.apiBaseUrl = server.base_url();
  r.apiKey = "  sk-test  ";
  return r;
}

// Generous enough for a loaded machine; the time-out test shortens them.
EngineOptions fast_limits() {
  EngineOptions o;
  o.limits = TransferLimits{Millis{3000}, Millis{2000}, Millis{2000}, Millis{20000}};
  return o;
}

// 300 ms is far below the 5 s pauses in the scripts, so a silent or stalled server trips a
// deadline quickly.
EngineOptions short_deadlines() {
  EngineOptions o;
  o.limits = TransferLimits{Millis{3000}, Millis{300}, Millis{300}, Millis{20000}};
  return o;
}

// failure is empty after a successful run. Chunks stay in the order the engine delivered them and
// are kept when the run fails, so a test can check what went out before the error.
struct EngineRun {
  std::optional<std::string> failure;
  std::vector<OptimizeStreamChunk> chunks;
  std::string text() const {
    std::string s;
    for (const auto& c : chunks) s += c.delta;
    return s;
  }
  // Needs at least one chunk: back() on an empty vector is undefined, so tests assert on failure
  // or on the chunk count first.
  const OptimizeStreamChunk& last() const { return chunks.back(); }
};

EngineRun run(const OptimizeRequest& request, const EngineOptions& options = fast_limits()) {
  EngineRun r;
  r.failure = execute_streaming_optimization(
      request, [&](OptimizeStreamChunk c) { r.chunks.push_back(std::move(c)); }, options);
  return r;
}

// Sends a 200 head and then each piece as a separate write. The pieces are raw bytes, so the same
// helper also serves plain JSON bodies when given another type.
std::vector<ScriptStep> sse(std::initializer_list<std::string> pieces, const std::string& type = "text/event-stream") {
  std::vector<ScriptStep> steps{ScriptStep::bytes_of(FakeChatServer::head(200, type))};
  for (const auto& p : pieces) steps.push_back(ScriptStep::bytes_of(p));
  return steps;
}

// What a server that redirects every request to `location` answers.
std::vector<ScriptStep> redirect_to(int status, const std::string& location) {
  // Content-Length: 0 tells the client that the answer is complete, so it can follow the redirect
  // without waiting for the connection to close.
  return {ScriptStep::bytes_of(FakeChatServer::head(status, "", "Location: " + location + "\r\nContent-Length: 0\r\n"))};
}

// 307 and 308 keep the method and the body; the key stays with the origin it was given for.
TEST(StreamingEngine, FollowsRedirectsKeepingMethodAndBody) {
  for (const int status : {307, 308}) {
    FakeChatServer target(sse({FakeChatServer::sse_delta("moved ok"), "data: [DONE]\n\n"}));
    // Both servers listen on loopback but on different ports. A port is part of an origin, so this
    // redirect crosses to another one.
    FakeChatServer origin(redirect_to(status, target.base_url() + "/chat/completions"));
    const EngineRun r = run(base_request(origin));
    ASSERT_EQ(r.failure, std::nullopt) << status;
    EXPECT_EQ(r.text(), "moved ok") << status;
    const auto asked = origin.requests();
    const auto answered = target.requests();
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(answered.size(), 1u);
    const auto& first = asked[0];
    const auto& moved = answered[0];
    EXPECT_EQ(moved.method, "POST");
    EXPECT_EQ(moved.target, "/v1/chat/completions");
    // The body must be sent a second time, byte for byte. A client that consumed it on the first
    // request would arrive here with nothing.
    EXPECT_EQ(moved.body, first.body);
    EXPECT_EQ(first.headers.at("authorization"), "Bearer sk-test");
    EXPECT_EQ(moved.headers.count("authorization"), 0u) << "credentials followed to another origin";
  }
}

// 303 asks again with GET and no body; the key stays on the same origin; a chain that never ends
// stops after ten redirects.
TEST(StreamingEngine, SeeOtherAsksAgainWithGetAndAnEndlessChainStops) {
  // The relative location keeps each hop on this server, which answers every request with the same
  // redirect.
  FakeChatServer looping(redirect_to(303, "/v1/elsewhere"));
  EXPECT_EQ(run(base_request(looping)).failure, "Connection failed: Maximum (10) redirects followed");
  const auto asked = looping.requests();
  // The first POST and ten followed redirects make eleven requests. The eleventh answer is a
  // redirect too, and that one is not followed.
  ASSERT_EQ(asked.size(), 11u);
  EXPECT_EQ(asked[0].method, "POST");
  for (std::size_t i = 1; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i].method, "GET") << i;
    EXPECT_EQ(asked[i].target, "/v1/elsewhere") << i;
    EXPECT_EQ(asked[i].body, "") << i;
    EXPECT_EQ(asked[i].headers.at("authorization"), "Bearer sk-test") << i;
  }
}

// A redirect the client will not follow is reported as the one it was.
TEST(StreamingEngine, RefusedRedirectNamesWhereItLed) {
  // The scheme is written in capitals and reported in lower case, so the refusal must not depend
  // on letter case.
  FakeChatServer origin(redirect_to(302, "FILE:///etc/passwd"));
  EXPECT_EQ(run(base_request(origin)).failure, "Connection failed: refused a redirect from http to file");
}

TEST(StreamingEngine, SendsTheExactRequest) {
  FakeChatServer server(sse({FakeChatServer::sse_delta("ok"), "data: [DONE]\n\n"}));
  OptimizeRequest req = base_request(server, "Fix the bug in src/app.ts\r\n\r\n\r\n\r\nthanks");
  // A model name of spaces counts as blank, and the default model is expected in the body.
  req.modelName = "   ";
  ASSERT_EQ(run(req).failure, std::nullopt);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/chat/completions");
  EXPECT_EQ(sent.headers.at("authorization"), "Bearer sk-test");
  EXPECT_EQ(sent.headers.at("content-type"), "application/json");
  // An Expect header asks the server to approve the request before the body is sent, which can
  // hold up the request while the client waits for that approval.
  EXPECT_EQ(sent.headers.count("expect"), 0u);

  // The expected text shows the input clean-up: CRLF becomes a plain newline, and the run of four
  // line ends shrinks to three. The path is handed over separately as a token the rewrite has to
  // keep.
  const auto messages = build_prompt_messages(req, false, false, {"src/app.ts"}, "Fix the bug in src/app.ts\n\n\nthanks");
  const json::Value expected = json::Value::object(
      {{"messages", json::Value::array({json::Value::object({{"content", messages.system}, {"role", "system"}}),
                                        json::Value::object({{"content", messages.user}, {"role", "user"}})})},
       {"model", "deepseek-flash"},
       {"stream", true},
       {"temperature", 0.35}});
  // The body is compared byte for byte, so key order, spacing and escaping all matter, not only
  // the parsed meaning.
  EXPECT_EQ(sent.body, json::write(expected));
  // 0.35 has no exact binary form. This guards against it being written with a long tail of
  // digits.
  EXPECT_NE(sent.body.find("\"temperature\":0.35}"), std::string::npos);
  EXPECT_NE(sent.body.find("你是「Kivo"), std::string::npos) << "non-ASCII is written raw";
}

TEST(StreamingEngine, ReadsEventStreamVariants) {
  // The stream is announced as text/plain and still read as events. Comment, event and id lines
  // are passed over, a data line works without the space after its colon, and a line with broken
  // JSON is skipped without failing the run.
  FakeChatServer server({
      ScriptStep::bytes_of(FakeChatServer::head(200, "text/plain")),
      ScriptStep::bytes_of(": comment\r\nevent: message\r\nid: 7\r\n"),
      ScriptStep::bytes_of("data:{\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\r\n\r\n"),
      ScriptStep::bytes_of("data: {not json}\n\n"),
      ScriptStep::bytes_of("data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n"),
      // A three-byte character split across frames.
      ScriptStep::bytes_of("data: {\"choices\":[{\"delta\":{\"content\":\"B\xE4\xB8"),
      ScriptStep::wait(30ms),
      ScriptStep::bytes_of("\xAD\"}}]}\n\n"),
      ScriptStep::bytes_of(FakeChatServer::sse_delta("C")),
      ScriptStep::bytes_of("data: [DONE]\n\n"),
      ScriptStep::bytes_of(FakeChatServer::sse_delta("never read")),
  });
  const EngineRun r = run(base_request(server));
  ASSERT_EQ(r.failure, std::nullopt);
  EXPECT_EQ(r.text(), "AB中C");
  // "A", "B中", "C" and the final chunk make four. The broken JSON, the delta with only a role and
  // the event after [DONE] add none.
  ASSERT_EQ(r.chunks.size(), 4u);
  for (std::size_t i = 0; i + 1 < r.chunks.size(); ++i) EXPECT_FALSE(r.chunks[i].done);
  EXPECT_TRUE(r.last().done);
  EXPECT_EQ(r.last().triageTriggered, false);
  EXPECT_FALSE(r.last().missingHardTokens);
}

TEST(StreamingEngine, LastLineWithoutNewlineIsStillRead) {
  std::string last = FakeChatServer::sse_delta("tail");
  // Strips every trailing newline, so the stream ends in the middle of a line and without a [DONE]
  // marker. The engine has to process what is left in its buffer when the connection closes.
  last.erase(last.find_last_not_of('\n') + 1);
  FakeChatServer server(sse({FakeChatServer::sse_delta("head "), last}));
  const EngineRun r = run(base_request(server));
  ASSERT_EQ(r.failure, std::nullopt);
  EXPECT_EQ(r.text(), "head tail");
  EXPECT_TRUE(r.last().done);
}

TEST(StreamingEngine, EmptyStreamGivesOnlyTheFinalChunk) {
  FakeChatServer server(sse({"data: [DONE]\n\n"}));
  const EngineRun r = run(base_request(server));
  ASSERT_EQ(r.failure, std::nullopt);
  ASSERT_EQ(r.chunks.size(), 1u);
  // The role fields are written as null when unset, while unset triage details and missing tokens
  // are left out altogether. A page has to cope with both forms.
  EXPECT_EQ(json::to_string(r.last()),
            R"({"delta":"","done":true,"error":null,"matchedRoleId":null,"matchedRoleTitle":null,"triageTriggered":false})");
}

TEST(StreamingEngine, AutoRoleAndTriageHeadersAreReportedAndStripped) {
  // The role id is cut between the first two deltas and the triage line between the last two, so
  // the engine must hold back text until a header line is complete.
  FakeChatServer server(sse({FakeChatServer::sse_delta("@role:software_"),
                             FakeChatServer::sse_delta("architect|Architect\n@triage:add login|"),
                             FakeChatServer::sse_delta("none\n# Role\nBuild --ar 16:9"), "data: [DONE]\n"}));
  // The input has two tokens to keep. The answer repeats --ar 16:9 but not src/x.rs, so only the
  // path is reported missing at the end.
  OptimizeRequest req = base_request(server, "add a login page, scratch that, add a signup page --ar 16:9 and src/x.rs");
  req.isAutoRole = true;
  req.candidateRoles = {{"software_architect", "Architect", ""}};
  const EngineRun r = run(req);
  ASSERT_EQ(r.failure, std::nullopt);
  // The role line completes in the second delta, the triage line in the third.
  ASSERT_EQ(r.chunks.size(), 3u);
  EXPECT_EQ(r.chunks[0].delta, "");
  EXPECT_EQ(r.chunks[0].matchedRoleId, "software_architect");
  EXPECT_EQ(r.chunks[0].matchedRoleTitle, "Architect");
  EXPECT_FALSE(r.chunks[0].triageTriggered);
  EXPECT_FALSE(r.chunks[1].matchedRoleId);
  EXPECT_EQ(r.chunks[1].triageTriggered, true);
  EXPECT_EQ(r.chunks[1].triageIntent, "add login");
  // The model's "none" leaves the ambiguities unset and is not passed on as text.
  EXPECT_FALSE(r.chunks[1].triageAmbiguities);
  EXPECT_EQ(r.text(), "# Role\nBuild --ar 16:9");
  EXPECT_EQ(r.last().triageTriggered, true);
  EXPECT_EQ(r.last().missingHardTokens, std::vector<std::string>{"src/x.rs"});

  const auto body = json::parse(server.requests()[0].body);
  ASSERT_TRUE(body.ok());
  const std::string& system = body->find("messages")->as_array()[0].find("content")->as_string();
  // The message is exactly these two texts, so with isAutoRole set, the roleSystemSpec from
  // base_request is not part of it.
  EXPECT_EQ(system, std::string(system_prompts::kAutoRoleDirect) + std::string(system_prompts::kTriageAppendix));
}

TEST(StreamingEngine, JsonBodyAnswer) {
  const std::string body =
      R"({"choices":[{"message":{"content":"@role:product_manager|PM\n\n# Role\nPlan it.\n\n\n"}}]})";
  // The media type is written in mixed case with a charset parameter and must still be recognised
  // as JSON.
  FakeChatServer server(sse({body}, "Application/JSON; charset=utf-8"));
  OptimizeRequest req = base_request(server);
  req.isAutoRole = true;
  req.thinkingMode = "deep";
  const EngineRun r = run(req);
  ASSERT_EQ(r.failure, std::nullopt);
  ASSERT_EQ(r.chunks.size(), 2u);
  EXPECT_EQ(r.chunks[0].matchedRoleId, "product_manager");
  // A JSON answer arrives as one chunk that holds both the matched role and the text. The blank
  // lines after "Plan it." are trimmed before the deep protocol is attached, so the two are not
  // pushed apart.
  EXPECT_EQ(r.chunks[0].delta, "# Role\nPlan it." + std::string(system_prompts::kDeepProtocolEn));
  EXPECT_FALSE(r.chunks[0].triageTriggered);
  EXPECT_TRUE(r.chunks[1].done);
}

TEST(StreamingEngine, JsonBodyWithoutContentStillFinishes) {
  // A well-formed answer with no choices is not an error: the run succeeds with the final chunk
  // alone.
  FakeChatServer server(sse({"{\"choices\":[]}"}, "application/json"));
  const EngineRun r = run(base_request(server));
  ASSERT_EQ(r.failure, std::nullopt);
  ASSERT_EQ(r.chunks.size(), 1u);
  EXPECT_TRUE(r.last().done);
}

TEST(StreamingEngine, DeepAppendixOnlyWhereItApplies) {
  struct Case {
    const char* role;
    bool auto_role;
    std::string answer;
    bool appendix;
  };
  // All rows ask for deep mode, but the protocol is withheld for a media role and when the answer
  // already contains its heading. In the last row the requested role would allow it, and the role
  // chosen by the model decides against it.
  const Case cases[] = {
      {"general_structurer", false, "# 角色设定\n内容", true},
      {"image_generator", false, "一只猫", false},
      {"general_structurer", false, "正文\n# 推进与决策协议\n已有", false},
      {"general_structurer", true, "@role:video_generator|导演\n镜头", false},  // the model picked a media role
  };
  for (const auto& c : cases) {
    FakeChatServer server(sse({FakeChatServer::sse_delta(c.answer), "data: [DONE]\n\n"}));
    // The UI locale stays "en" from base_request, yet the Chinese protocol is expected below. Its
    // language follows the text being worked on, not the interface.
    OptimizeRequest req = base_request(server, "写个东西");
    req.roleId = c.role;
    req.isAutoRole = c.auto_role;
    req.thinkingMode = "deep";
    const EngineRun r = run(req);
    ASSERT_EQ(r.failure, std::nullopt);
    // The protocol comes as a delta of its own just before the final chunk, hence the second to
    // last place. The size check has to stand first, or the index would wrap around on a shorter
    // list.
    const bool has_appendix = r.chunks.size() >= 2 && r.chunks[r.chunks.size() - 2].delta ==
                                                         std::string(system_prompts::kDeepProtocolZh);
    EXPECT_EQ(has_appendix, c.appendix) << c.role << " / " << c.answer;
  }
}

// The texts themselves are checked in api_errors_test; here the status, the body as received and
// the locale must reach the wording intact.
TEST(StreamingEngine, ErrorStatusesInBothLocales) {
  const std::pair<int, std::string> cases[] = {
      {402, "{}"},
      {401, ""},
      {429, "slow"},
      {404, ""},
      {500, "{\"error\":{\"message\":\"boom\"}}"},
      {502, "\xEF\xBB\xBF" + std::string(300, 'e')},  // BOM dropped, 160 characters quoted
  };
  for (const auto& [status, body] : cases) {
    for (bool english : {true, false}) {
      FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(status, "application/json") + body)});
      OptimizeRequest req = base_request(server);
      // "EN" does not count as English, so this branch also covers an unknown locale falling back
      // to Chinese.
      req.uiLocale = english ? "en" : "EN";
      const EngineRun r = run(req);
      // The byte order mark takes three bytes. It is removed from the expectation because the
      // engine drops it before the text is worded.
      const std::string as_received = body.rfind("\xEF\xBB\xBF", 0) == 0 ? body.substr(3) : body;
      EXPECT_EQ(r.failure, format_concise_api_error(static_cast<uint16_t>(status), as_received, english)) << status;
      EXPECT_TRUE(r.chunks.empty());
    }
  }
  FakeChatServer plain({ScriptStep::bytes_of(FakeChatServer::head(500, "text/plain") + std::string(300, 'e'))});
  EXPECT_EQ(run(base_request(plain)).failure, "API error (500): " + std::string(160, 'e'));
}

TEST(StreamingEngine, HugeErrorBodyIsNotReadToTheEnd) {
  // The body is 8 MiB, of which the message needs 160 characters. The server should still be
  // writing when the client leaves, and that is how it notices an early disconnect.
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(503, "text/plain") + std::string(8 << 20, 'z'))});
  const EngineRun r = run(base_request(server));
  EXPECT_EQ(r.failure, "API error (503): " + std::string(160, 'z'));
  (void)kivo::testing::eventually([&] { return server.client_disconnected_early(); });
  EXPECT_TRUE(server.client_disconnected_early());
}

TEST(StreamingEngine, HeadDeadlineAndIdleStall) {
  // This server accepts the request and sends nothing, not even a head, so the run has to end on
  // the deadline for the response head.
  FakeChatServer silent({ScriptStep::wait(5s)});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run(base_request(silent), short_deadlines()).failure,
            "Request timed out (14s). Please check your network or endpoint.");
  // Staying under 4 s shows that the deadline ended the run and not the script's 5 s pause. The
  // 14s in the message is fixed wording, since this run allows only 300 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  OptimizeRequest zh = base_request(silent);
  zh.uiLocale = "zh-CN";
  FakeChatServer silent2({ScriptStep::wait(5s)});
  zh.apiBaseUrl = silent2.base_url();
  EXPECT_EQ(run(zh, short_deadlines()).failure, "模型响应超时（14s），请检查网络或接口配置。");

  // The head and one delta arrive in time and then the stream goes quiet, so here the limit on
  // idle time has to act, not the one on the head.
  auto script = sse({FakeChatServer::sse_delta("partial")});
  script.push_back(ScriptStep::wait(5s));
  FakeChatServer stalling(script);
  const EngineRun r = run(base_request(stalling), short_deadlines());
  ASSERT_TRUE(r.failure);
  EXPECT_NE(r.failure->find("no data received"), std::string::npos) << *r.failure;
  ASSERT_EQ(r.chunks.size(), 1u);  // what was sent stays sent, no final chunk
  EXPECT_EQ(r.chunks[0].delta, "partial");
}

TEST(StreamingEngine, SendFailuresAndBlankKey) {
  int closed_port;
  {
    FakeChatServer gone({});
    closed_port = gone.port();
  }
  FakeChatServer unused({});
  OptimizeRequest req = base_request(unused);
  req.apiBaseUrl = "http://127.0.0.1:" + std::to_string(closed_port);
  const EngineRun refused = run(req);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->rfind("Connection failed: ", 0), 0u) << *refused.failure;
  req.uiLocale = "zh";
  EXPECT_EQ(run(req).failure->rfind("连接接口失败：", 0), 0u);

  // The address still points at the closed port. Getting the key message and not the connection
  // one shows that the key is checked first, and that spaces and tabs count as blank.
  req.apiKey = " \t ";
  EXPECT_EQ(run(req).failure, "请先填写 API Key。");
  req.uiLocale = "en";
  EXPECT_EQ(run(req).failure, "Please enter your API Key first.");
  EXPECT_TRUE(unused.requests().empty());
}

TEST(StreamingEngine, OverlongEventLineFailsClearly) {
  // Without the newline, the limit has to act on a line still being buffered. With it, the line
  // may be complete by the time it is examined. Both must fail in the same way.
  for (bool with_newline : {false, true}) {
    std::string line = "data: " + std::string((1 << 20) + 100, 'x');
    if (with_newline) line += "\n";
    FakeChatServer server(sse({FakeChatServer::sse_delta("ok"), line}));
    const EngineRun r = run(base_request(server));
    EXPECT_EQ(r.failure, "The model's response contained a line longer than 1 MiB; the request was stopped.");
    // The "ok" delivered before the long line remains, and no final chunk is added after the
    // failure.
    ASSERT_EQ(r.chunks.size(), 1u);
  }
}

TEST(StreamingEngine, NoChunkFollowsACancelEvenWithinOneRead) {
  // Three events in one write reach the engine in one read.
  FakeChatServer server({ScriptStep::bytes_of(FakeChatServer::head(200) + FakeChatServer::sse_delta("one ") +
                                              FakeChatServer::sse_delta("two ") + FakeChatServer::sse_delta("three")),
                         ScriptStep::wait(3s)});
  std::stop_source source;
  EngineOptions options = fast_limits();
  // The token belongs to the source above, which the callback uses to ask for a stop while the
  // engine is still inside its own delivery.
  options.stop = source.get_token();
  std::vector<OptimizeStreamChunk> chunks;
  const auto failure = execute_streaming_optimization(
      base_request(server),
      [&](OptimizeStreamChunk c) {
        chunks.push_back(std::move(c));
        // The stop is requested during the first delivery, when two more events may already be in
        // the engine's buffer. It therefore has to check the token between events and not only
        // between reads.
        source.request_stop();
      },
      options);
  EXPECT_EQ(failure, "Request cancelled.");
  EXPECT_EQ(chunks.size(), 1u);
}

TEST(StreamingEngine, CancelStopsTheTransfer) {
  std::vector<ScriptStep> script{ScriptStep::bytes_of(FakeChatServer::head(200))};
  for (int i = 0; i < 400; ++i) {
    script.push_back(ScriptStep::bytes_of(FakeChatServer::sse_delta("tick ")));
    script.push_back(ScriptStep::wait(20ms));
  }
  FakeChatServer server(script);
  std::stop_source source;
  EngineOptions options = fast_limits();
  options.stop = source.get_token();
  std::vector<OptimizeStreamChunk> chunks;
  const auto started = std::chrono::steady_clock::now();
  const auto failure = execute_streaming_optimization(
      base_request(server),
      [&](OptimizeStreamChunk c) {
        chunks.push_back(std::move(c));
        // Cancels on the third tick. The count of exactly three below shows that no later tick and
        // no final chunk gets through.
        if (chunks.size() == 3) source.request_stop();
      },
      options);
  EXPECT_EQ(failure, "Request cancelled.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);  // the whole stream would take 8 s
  EXPECT_EQ(chunks.size(), 3u);
  for (const auto& c : chunks) EXPECT_FALSE(c.done);
  // The server keeps writing; its writes fail once the client is gone.
  (void)kivo::testing::eventually([&] { return server.client_disconnected_early(); });
  EXPECT_TRUE(server.client_disconnected_early());
}

// A hostile endpoint answering without end: the rewrite is bounded by a few times the input.
TEST(StreamingEngine, AnAnswerPastTheOutputBoundIsStoppedWithAClearError) {
  // The bound grows with the input between a floor and a ceiling. 20000 bytes give 160000, a
  // factor of 8; 200000 bytes would give 1600000, which is over the 1 MiB ceiling and is cut to
  // it.
  EXPECT_EQ(rewrite_cap_bytes("hi"), kMinRewriteCapBytes);
  EXPECT_EQ(rewrite_cap_bytes(std::string(20000, 'a')), 160000u);
  EXPECT_EQ(rewrite_cap_bytes(std::string(200000, 'a')), kMaxRewriteBytes);
  EXPECT_EQ(rewrite_cap_bytes(std::string(3 << 20, 'a')), kMaxRewriteBytes);

  std::vector<ScriptStep> script{ScriptStep::bytes_of(FakeChatServer::head(200))};
  const std::string piece(4096, 'w');
  // 800 pieces of 4096 bytes make 3276800 bytes, far past the 64 KiB that the short input allows.
  for (int i = 0; i < 800; ++i) script.push_back(ScriptStep::bytes_of(FakeChatServer::sse_delta(piece)));  // 3.2 MB
  const struct {
    const char* locale;
    const char* failure;
  } cases[] = {
      {"en", "The model's answer grew past 64 KiB (a few times the input's length, at most 1 MiB); the request was stopped."},
      {"zh-CN", "模型返回内容超过 64 KiB（上限为输入长度的数倍，最多 1 MiB），已中止请求。"},
  };
  for (const auto& c : cases) {
    FakeChatServer server(script);
    OptimizeRequest request = base_request(server);
    request.uiLocale = c.locale;
    const EngineRun r = run(request);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_LE(r.text().size(), kMinRewriteCapBytes);
    // 64 KiB holds exactly 16 pieces. More than 14 pieces' worth must have been delivered, so the
    // engine passes text on as it arrives and stops near the bound, not well before it.
    EXPECT_GT(r.text().size(), kMinRewriteCapBytes - 2 * piece.size());
    for (const auto& chunk : r.chunks) EXPECT_FALSE(chunk.done);
    (void)kivo::testing::eventually([&] { return server.client_disconnected_early(); });
    EXPECT_TRUE(server.client_disconnected_early());
  }

  // One JSON body past the bound sends nothing at all; a bound given by the caller wins.
  const std::string big = json::write(json::Value::object(
      {{"choices", json::Value::array({json::Value::object(
                       {{"message", json::Value::object({{"content", std::string(100 * 1024, 'j')}})}})})}}));
  // The content is 100 KiB against a bound of 64 KiB. A JSON answer is delivered whole, so it is
  // measured before any of it goes out.
  FakeChatServer json_server({ScriptStep::bytes_of(FakeChatServer::head(200, "application/json") + big)});
  const EngineRun whole = run(base_request(json_server));
  EXPECT_EQ(whole.failure, cases[0].failure);
  EXPECT_TRUE(whole.chunks.empty());

  FakeChatServer small_server(sse({FakeChatServer::sse_delta("0123456789"), FakeChatServer::sse_delta("abc")}));
  EngineOptions options = fast_limits();
  // The first piece takes 10 of the 12 bytes. Adding "abc" would make 13, so that piece is dropped
  // whole and not cut down to the two bytes that still fit.
  options.max_output_bytes = 12;
  const EngineRun tight = run(base_request(small_server), options);
  EXPECT_EQ(tight.failure,
            "The model's answer grew past 12 bytes (a few times the input's length, at most 1 MiB); the request was stopped.");
  EXPECT_EQ(tight.text(), "0123456789");
}

}  // namespace
