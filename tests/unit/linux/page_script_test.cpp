/*
 * Checks the text that passes between a page and its host: request URIs turned into paths and
 * back, incoming JSON messages read into a typed message or an error, and the replies, event
 * batches and injected script that go out. Each test hands literal text to these functions and
 * looks at the value that comes back, so no web view is needed and the tests share no state.
 * Refused input is kept in tables, and a failure prints the text that was let through.
 */
#include <gtest/gtest.h>

#include "platform/linux/page_script.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

namespace desk = kivo::platform::linux_desktop;
using kivo::json::Value;

TEST(AppRequestPath, AcceptsOnlyTheProgramsOwnOrigin) {
  struct Case {
    const char* uri;
    // Empty means the URI is refused, which differs from a bare origin: that one is accepted with
    // the path "/".
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"kivo://localhost/pet.html", "/pet.html"},
      {"kivo://localhost/assets/a.js?v=1#x", "/assets/a.js?v=1#x"},
      {"kivo://localhost", "/"},
      {"kivo://localhost?x=1", "/?x=1"},
      {"KIVO://LocalHost/pet.html", "/pet.html"},
      {"kivo://localhost:8080/pet.html", std::nullopt},
      {"kivo://localhost.evil.example/pet.html", std::nullopt},
      {"kivo://other/pet.html", std::nullopt},
      {"https://localhost/pet.html", std::nullopt},
      {"http://kivo.localhost/pet.html", std::nullopt},
      {"kivo:/localhost/pet.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desk::app_request_path(c.uri), c.path) << c.uri;
}

TEST(AppRequestPath, PageUrisRoundTrip) {
  EXPECT_EQ(desk::app_page_uri("/pet.html"), "kivo://localhost/pet.html");
  // A page name without a leading slash gets one, so it cannot run into the host name.
  EXPECT_EQ(desk::app_page_uri("optimizer.html"), "kivo://localhost/optimizer.html");
  EXPECT_EQ(desk::app_request_path(desk::app_page_uri("/pet.html")), "/pet.html");
}

TEST(PageMessage, ReadsInvokeAndEmit) {
  auto invoke = desk::read_page_message(R"({"kind":"invoke","command":"get_user_preferences","args":{"a":1}})");
  // ASSERT stops the test here, because the lines below reach into the message and need one to be
  // there.
  ASSERT_TRUE(invoke.ok()) << invoke.error();
  EXPECT_EQ(invoke->kind, desk::PageMessage::Kind::Invoke);
  EXPECT_EQ(invoke->command, "get_user_preferences");
  ASSERT_NE(invoke->args.find("a"), nullptr);

  // Missing or null args mean an empty object, as in the headless bridge.
  for (const char* text : {R"({"kind":"invoke","command":"x"})", R"({"kind":"invoke","command":"x","args":null})"}) {
    auto m = desk::read_page_message(text);
    ASSERT_TRUE(m.ok()) << text;
    EXPECT_TRUE(m->args.is_object());
    EXPECT_TRUE(m->args.as_object().empty());
  }

  auto emit = desk::read_page_message(R"({"kind":"emit","event":"kivo://bus","payload":{"type":"LOCALE_CHANGED"}})");
  ASSERT_TRUE(emit.ok());
  EXPECT_EQ(emit->kind, desk::PageMessage::Kind::Emit);
  EXPECT_EQ(emit->event, "kivo://bus");
  EXPECT_TRUE(emit->payload.is_object());

  auto listen = desk::read_page_message(R"({"kind":"listen","document":"d1","seq":4,"events":["kivo://bus"]})");
  ASSERT_TRUE(listen.ok()) << listen.error();
  EXPECT_EQ(listen->kind, desk::PageMessage::Kind::Listen);
  EXPECT_EQ(listen->listens.document, "d1");
  EXPECT_EQ(listen->listens.seq, 4u);
  EXPECT_EQ(listen->listens.events.count("kivo://bus"), 1u);
}

TEST(PageMessage, ReadsACommandForEachTypedKeyAndItsStop) {
  auto on = desk::read_page_message(
      R"({"kind":"eachKey","command":"play_interaction_sfx","args":{"cue":"typing_key_local"},"token":3})");
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_EQ(on->kind, desk::PageMessage::Kind::EachKey);
  EXPECT_EQ(on->each_key_command, std::optional<std::string>("play_interaction_sfx"));
  EXPECT_EQ(on->args.find("cue")->as_string(), "typing_key_local");
  EXPECT_EQ(on->token, 3);

  // A null command is the stop: it parses well and leaves each_key_command empty. An empty string
  // is refused in the table below, so it cannot pass for a stop. The stop carries a token of its
  // own.
  auto off = desk::read_page_message(R"({"kind":"eachKey","command":null,"args":{},"token":4})");
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_FALSE(off->each_key_command.has_value());
  EXPECT_EQ(off->token, 4);

  // The token is required and must be a whole number, not negative and not a string.
  // 9007199254740992 is 2^53, where a JavaScript number can no longer tell every integer from its
  // neighbour: 2^53 + 1 rounds back to it.
  const char* bad[] = {
      R"({"kind":"eachKey","command":"x"})",
      R"({"kind":"eachKey","command":"x","token":-1})",
      R"({"kind":"eachKey","command":"x","token":1.5})",
      R"({"kind":"eachKey","command":"x","token":"1"})",
      R"({"kind":"eachKey","command":"x","token":9007199254740992})",
      R"({"kind":"eachKey","command":"","token":1})",
      R"({"kind":"eachKey","command":7,"token":1})",
      R"({"kind":"eachKey","command":"x","args":[1],"token":1})",
  };
  for (const char* text : bad) EXPECT_FALSE(desk::read_page_message(text).ok()) << text;
}

TEST(PageMessage, RefusesWhatIsNotAMessage) {
  // Args may be missing but not an array, an event name may not contain a space, and an unknown
  // kind is an error instead of being ignored.
  const char* bad[] = {
      "",
      "not json",
      "[1,2]",
      R"({"command":"x"})",
      R"({"kind":"invoke"})",
      R"({"kind":"invoke","command":""})",
      R"({"kind":"invoke","command":7})",
      R"({"kind":"invoke","command":"x","args":[1]})",
      R"({"kind":"emit"})",
      R"({"kind":"listen","document":"d","seq":1,"events":["no spaces"]})",
      R"({"kind":"eval","code":"x"})",
  };
  for (const char* text : bad) EXPECT_FALSE(desk::read_page_message(text).ok()) << text;
  EXPECT_FALSE(desk::read_page_message(std::string(9u * 1024 * 1024, ' ')).ok());
}

TEST(PageMessage, AnswersAreJsonThePageCanRead) {
  // The reply is parsed again instead of compared as text, so the order of its keys and its
  // spacing stay free.
  auto ok = kivo::json::parse(desk::reply_text(Value::object({{"x", 1}})));
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok->find("ok")->as_bool());
  EXPECT_EQ(ok->find("value")->find("x")->as_i64(), 1);

  auto rejected = kivo::json::parse(desk::rejection_text("Command foo not found"));
  ASSERT_TRUE(rejected.ok());
  EXPECT_FALSE(rejected->find("ok")->as_bool());
  EXPECT_EQ(rejected->find("error")->as_string(), "Command foo not found");
}

TEST(PageScript, LabelAndEventTextsAreQuotedNotSpliced) {
  std::string script = desk::internals_script("pet\"');alert(1);//");
  EXPECT_NE(script.find(R"("pet\"');alert(1);//")"), std::string::npos);
  EXPECT_NE(script.find(R"("kivo://localhost")"), std::string::npos);
  EXPECT_EQ(script.find("__LABEL__"), std::string::npos);
  EXPECT_EQ(script.find("__LISTENERS__"), std::string::npos);
  // Searching for the prefix catches a leftover of any placeholder that begins this way.
  EXPECT_EQ(script.find("__MAX_"), std::string::npos);

  // A batch is JSON that the page and the web process module parse alike.
  std::string batch = desk::event_batch(desk::event_batch_entry("kivo://bus", Value::object({{"text", "a\"b</script>"}})) +
                                        desk::event_batch_entry("kivo://x", Value()));
  // The entries were joined by plain concatenation with no comma added by the caller, so a
  // successful parse also shows that the separators come out right for two entries.
  auto parsed = kivo::json::parse(batch);
  ASSERT_TRUE(parsed.ok()) << batch;
  EXPECT_EQ(kivo::json::write(parsed.value()), R"([["kivo://bus",{"text":"a\"b</script>"}],["kivo://x",null]])");
  EXPECT_EQ(desk::event_batch(""), "[]");
  // The && makes the script do nothing in a document where the dispatch function is not defined,
  // instead of throwing.
  EXPECT_EQ(desk::dispatch_batch_script("[]"), R"(window["__KIVO_DISPATCH_BATCH__"] && window["__KIVO_DISPATCH_BATCH__"]([]);)");
}
