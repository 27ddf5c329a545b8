// The bridge's request parser and text clean-up, driven by raw requests as clients send them.
#include <gtest/gtest.h>

#include "companion/agent_bridge/agent_http.hpp"

using namespace kivo::agent_bridge;
using namespace std::string_literals;

namespace {

// Raw request strings go through parse_http_agent_request with a TCP or a Unix policy, and the
// outcome's kind, its event as JSON and the reply built by reply_for are compared with fixed
// texts. No socket is opened, so a failure here lies in the parsing, the policy or the reply
// rather than in the transport. Further tests take the pieces beneath it one at a time: when a
// buffer holds a whole request, how text is cleaned and shortened, how queries are decoded and
// which words count as a status.
struct Case {
  const char* name;
  std::string request;
  std::string expected_reply_body;
  std::string expected_event;  // JSON of the delivered event, empty when none
};

// Skips the four bytes of the blank line that ends the head. The reply must contain that blank
// line: npos plus 4 wraps round to 3, which would return the text from index 3 instead.
std::string body_of(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

}  // namespace

// Many rows send a body without a Content-Length. The parser takes what follows the blank line as
// the body, and deciding whether enough bytes have arrived is left to request_state.
TEST(AgentBridgeParse, RawRequestTable) {
  const std::string delivered = R"({"ok":true,"delivered":true})";
  const Case cases[] = {
      {"health", "GET /health HTTP/1.1\r\n\r\n", R"({"ok":true,"service":"kivo-agent-bridge"})", ""},
      {"ping with LF only", "GET /ping HTTP/1.1\nHost: 127.0.0.1:27431\n\n",
       R"({"ok":true,"service":"kivo-agent-bridge"})", ""},
      {"notify query", "GET /notify?status=DONE&source=Claude%20Code&text=All+tests+pass HTTP/1.1\r\n\r\n", delivered,
       R"({"status":"done","agent":"Claude Code","message":"All tests pass"})"},
      {"post json with query status",
       "POST /agent-event?status=waiting HTTP/1.1\r\nContent-Length: 16\r\n\r\n{\"agent\":\"Codex\"}", delivered,
       R"({"status":"waiting","agent":"Codex","message":null})"},
      {"post empty body uses query", "POST /notify?status=error&msg=boom HTTP/1.1\r\n\r\n", delivered,
       R"({"status":"error","agent":null,"message":"boom"})"},
      {"post array form", "POST /notify HTTP/1.1\r\n\r\n[\"thinking\",\"Codex\"]", delivered,
       R"({"status":"thinking","agent":"Codex","message":null})"},
      {"bogus status in json", "POST /agent-event HTTP/1.1\r\n\r\n{\"status\":\"bogus\"}",
       R"({"ok":false,"error":"unsupported status"})", ""},
      {"not json", "POST /agent-event HTTP/1.1\r\n\r\nstatus=done", R"({"ok":false,"error":"invalid json payload"})",
       ""},
      {"wrong json type", "POST /agent-event HTTP/1.1\r\n\r\n{\"status\":1}",
       R"({"ok":false,"error":"invalid json payload"})", ""},
      {"put", "PUT /notify?status=done HTTP/1.1\r\n\r\n", R"({"ok":false,"error":"unsupported http method"})", ""},
      {"post health", "POST /health HTTP/1.1\r\n\r\n", R"({"ok":false,"error":"not found"})", ""},
      {"unknown path", "GET /other HTTP/1.1\r\n\r\n", R"({"ok":false,"error":"not found"})", ""},
      {"foreign origin", "GET /health HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n",
       R"({"ok":false,"error":"forbidden origin"})", ""},
      {"cross-site fetch", "GET /notify?status=done HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\n\r\n",
       R"({"ok":false,"error":"forbidden origin"})", ""},
      {"empty origin passes", "GET /notify?status=idle HTTP/1.1\r\nOrigin:\r\n\r\n", delivered,
       R"({"status":"idle","agent":null,"message":null})"},
      {"curl with its usual headers",
       "POST /agent-event HTTP/1.1\r\nHost: 127.0.0.1:27431\r\nUser-Agent: curl/8.5.0\r\nAccept: */*\r\n"
       "Content-Type: application/json\r\nContent-Length: 17\r\n\r\n{\"status\":\"done\"}",
       delivered, R"({"status":"done","agent":null,"message":null})"},
      {"address typed by the user", "GET /notify?status=done HTTP/1.1\r\nSec-Fetch-Site: none\r\n\r\n", delivered,
       R"({"status":"done","agent":null,"message":null})"},
      {"JSON with text after an inner NUL",
       "POST /agent-event HTTP/1.1\r\n\r\n{\"status\":\"done\"}\0{\"status\":\"error\"}"s,
       R"({"ok":false,"error":"invalid json payload"})", ""},
      // NULs at either end (a C client's terminator) go, then white space; one inside stays refused.
      {"JSON followed by a NUL", "POST /agent-event HTTP/1.1\r\n\r\n{\"status\":\"done\"}\0"s, delivered,
       R"({"status":"done","agent":null,"message":null})"},
      {"NULs and white space at both ends", "POST /agent-event HTTP/1.1\r\n\r\n\0\0 {\"status\":\"done\"}\n\0\0"s,
       delivered, R"({"status":"done","agent":null,"message":null})"},
      {"only NULs: the query's event", "POST /notify?status=waiting HTTP/1.1\r\n\r\n\0\0\0"s, delivered,
       R"({"status":"waiting","agent":null,"message":null})"},
      {"NUL inside a JSON string", "POST /agent-event HTTP/1.1\r\n\r\n{\"status\":\"do\0ne\"}\0"s,
       R"({"ok":false,"error":"invalid json payload"})", ""},
      {"JSON with trailing text", "POST /agent-event HTTP/1.1\r\n\r\n{\"status\":\"done\"} x",
       R"({"ok":false,"error":"invalid json payload"})", ""},
      {"JSON with invalid UTF-8", "POST /agent-event HTTP/1.1\r\n\r\n{\"status\":\"done\",\"agent\":\"\xff\"}",
       R"({"ok":false,"error":"invalid json payload"})", ""},
      {"rebinding host", "GET /notify?status=done HTTP/1.1\r\nHost: attacker.example:27431\r\n\r\n",
       R"({"ok":false,"error":"forbidden origin"})", ""},
      {"localhost host", "GET /health HTTP/1.1\r\nHost: LOCALHOST:27431\r\n\r\n",
       R"({"ok":true,"service":"kivo-agent-bridge"})", ""},
      {"incomplete head", "GET /health HTTP/1.1\r\nHost: x", R"({"ok":false,"error":"incomplete http header"})", ""},
      {"empty request line", "\r\n\r\n", R"({"ok":false,"error":"empty request line"})", ""},
      {"method any case", "get /health HTTP/1.1\r\n\r\n", R"({"ok":true,"service":"kivo-agent-bridge"})", ""},
  };
  const RequestPolicy policy = tcp_policy(27431);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParseOutcome outcome = parse_http_agent_request(c.request, policy);
    // The second argument is the delivery result. It shows only in replies to events, so passing
    // true for refused and health rows leaves their expected bodies unchanged.
    EXPECT_EQ(body_of(reply_for(outcome, true)), c.expected_reply_body);
    if (!c.expected_event.empty()) {
      // The event is read only once the kind is known to be Event. A mismatch here ends the whole
      // test, so the rows after it do not run.
      ASSERT_EQ(outcome.kind, OutcomeKind::Event);
      EXPECT_EQ(outcome.event.to_json(), c.expected_event);
    }
  }
}

// Whatever a browser sends carries at least one of these marks: an image or a form on any page of
// the same site (another port of 127.0.0.1), a fetch, a sandboxed page, an address bar.
TEST(AgentBridgeParse, RefusesEveryRequestABrowserMarks) {
  // "Sec-Fetch-Site: none" is refused here because a Sec-Fetch-Mode comes with it; on its own it
  // passes in the table above. A loopback origin, "null" and the kivo scheme get no exception
  // either.
  const char* marks[] = {
      "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image",
      "Sec-Fetch-Site: same-site",
      "Sec-Fetch-Site: same-origin",
      "Sec-Fetch-Site: cross-site",
      "Sec-Fetch-Mode: no-cors",
      "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate",
      "Origin: http://127.0.0.1:8000",
      "Origin: null",
      "Origin: kivo://localhost",
  };
  for (const char* mark : marks) {
    SCOPED_TRACE(mark);
    // The health path is included because a marked request is refused even when it would deliver
    // nothing.
    for (const char* line : {"GET /agent-event?status=error&message=pwned HTTP/1.1", "GET /health HTTP/1.1",
                             "POST /notify HTTP/1.1"}) {
      // The Host header is valid for the TCP policy, and only the POST line, found by its first
      // letter, gets a JSON body. Without the mark each request would be accepted, so the mark
      // alone causes the refusal.
      const std::string request = std::string(line) + "\r\nHost: 127.0.0.1:27431\r\n" + mark +
                                  "\r\n\r\n" + (line[0] == 'P' ? R"({"status":"error"})" : "");
      EXPECT_EQ(parse_http_agent_request(request, tcp_policy(27431)).kind, OutcomeKind::Forbidden) << line;
      // The Unix policy ignores Host but not the browser marks, so both transports must refuse.
      EXPECT_EQ(parse_http_agent_request(request, unix_policy()).kind, OutcomeKind::Forbidden) << line;
    }
  }
}

// The outcomes are filled in by hand, which tests reply_for apart from the parser. The length of
// 28 is the byte count of {"ok":true,"delivered":true}.
TEST(AgentBridgeParse, ReplyFramingAndEscaping) {
  ParseOutcome event;
  event.kind = OutcomeKind::Event;
  EXPECT_EQ(reply_for(event, true),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 28\r\n"
            "Connection: close\r\n\r\n{\"ok\":true,\"delivered\":true}");
  // An event that nobody took is still a well-formed request: "ok" stays true and only "delivered"
  // changes.
  EXPECT_EQ(body_of(reply_for(event, false)), R"({"ok":true,"delivered":false})");
  ParseOutcome bad;
  bad.kind = OutcomeKind::BadRequest;
  // The quotes and the line feed must come out as JSON escapes. Copied raw, they would end the
  // string early or make the reply invalid JSON.
  bad.reason = "say \"hi\"\n";
  EXPECT_EQ(body_of(reply_for(bad, false)), R"({"ok":false,"error":"say \"hi\"\n"})");
}

TEST(AgentBridgeParse, UnixPolicyIgnoresHost) {
  // Under the TCP policy a foreign Host gives "forbidden origin"; here the same kind of header
  // must not matter.
  const auto outcome = parse_http_agent_request("GET /health HTTP/1.1\r\nHost: anything\r\n\r\n", unix_policy());
  EXPECT_EQ(outcome.kind, OutcomeKind::Health);
}

TEST(AgentBridgeParse, CompletenessFollowsContentLength) {
  const std::string head_of_big = "POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n";
  const std::string fits = "POST / HTTP/1.1\r\nContent-Length: " +
                           std::to_string(kRequestBufferSize - 41) + "\r\n\r\n";  // head of 41 bytes
  // The sum is 17 bytes of request line, 16 of "Content-Length: ", 4 digits and 4 for the two line
  // ends. It holds only while the length has four digits, so a buffer size that changes the digit
  // count stops the test here instead of shifting the boundary rows unnoticed.
  ASSERT_EQ(fits.size(), 41u);
  // This local type hides the file's other Case inside this test. The boundary rows rely on head
  // and body sharing one buffer: 41 bytes of head plus kRequestBufferSize - 41 of body fill it
  // exactly, and one byte more is TooLarge.
  struct Case {
    std::string buffer;
    RequestState state;
  } cases[] = {
      {"GET", RequestState::Partial},
      {"GET / HTTP/1.1\r\n", RequestState::Partial},
      {"GET / HTTP/1.1\r\n\r\n", RequestState::Complete},
      {"POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", RequestState::Partial},
      {"POST / HTTP/1.1\r\ncontent-length: +4\r\n\r\nabcd", RequestState::Complete},
      // A malformed length counts as none.
      {"POST / HTTP/1.1\r\nContent-Length: 4x\r\n\r\n", RequestState::Complete},
      // A body that cannot fit is refused as soon as the head says so.
      {head_of_big, RequestState::TooLarge},
      {fits, RequestState::Partial},
      {"POST / HTTP/1.1\r\nContent-Length: " + std::to_string(kRequestBufferSize - 40) + "\r\n\r\n",
       RequestState::TooLarge},
      {fits + std::string(kRequestBufferSize - 41, 'x'), RequestState::Complete},
      // A head that never ends is parsed once the buffer is full.
      {"GET / HTTP/1.1\r\nX: " + std::string(kRequestBufferSize, 'a'), RequestState::Complete},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_state(c.buffer), c.state) << c.buffer.substr(0, 60);
    // TooLarge counts as complete too, since waiting for more bytes could not help. The printed
    // buffer is cut to 60 characters because some rows are as long as the whole request buffer.
    EXPECT_EQ(request_is_complete(c.buffer), c.state != RequestState::Partial) << c.buffer.substr(0, 60);
  }
}

TEST(AgentBridgeText, Sanitize) {
  struct Row {
    std::string in;
    // Counts characters, not bytes, and includes the ellipsis: 60 letters with a limit of 42
    // become 41 letters and the ellipsis, and 19 Chinese characters with a limit of 18 become 17
    // and the ellipsis.
    std::size_t max;
    // Text with nothing left after clean-up gives nullopt rather than an empty string.
    std::optional<std::string> out;
  };
  const std::string sixty(60, 'm');
  // Angle brackets are dropped while the text between them stays. Control characters and the
  // ideographic space U+3000 act as white space, so a run of them becomes one space, or none at
  // either end.
  const Row rows[] = {
      {sixty, 42, std::string(41, 'm') + "\u2026"},
      {"a<b>c", 42, "abc"},
      {"  many   spaces\n\tand\r\nbreaks ", 42, "many spaces and breaks"},
      {"   ", 18, std::nullopt},
      {"", 18, std::nullopt},
      {"bell\x07here\x7f", 42, "bell here"},
      {"\u3000全角\u3000空格\u3000", 42, "全角 空格"},
      {"一二三四五六七八九十一二三四五六七八九", 18, "一二三四五六七八九十一二三四五六七\u2026"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(sanitize_plain_text(r.in, r.max), r.out);
  }
}

TEST(AgentBridgeText, PercentDecodeAndQuery) {
  // Three escapes form one character, so UTF-8 is checked after the bytes are decoded and not
  // escape by escape; a byte that is still invalid, such as %FF, becomes U+FFFD.
  EXPECT_EQ(percent_decode("%E2%9C%93"), "\u2713");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  // A malformed escape stays as typed and decoding goes on behind it, so the %41 that follows
  // still becomes A. In the next case a plus turns into a space, but one that came from %2B stays
  // a plus.
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
  EXPECT_EQ(percent_decode("a+b%2Bc"), "a b+c");
  EXPECT_EQ(percent_decode("%FF"), "\uFFFD");

  // "agent" and "source" fill one field, as do "msg" and "text", and the last one given wins. The
  // empty status at the end therefore replaces "done", and "junk", having no equals sign, changes
  // nothing.
  const auto e = parse_query_event("status=done&agent=A&source=B&msg=x&text=y&junk&status=");
  EXPECT_EQ(e.status, "");
  EXPECT_EQ(e.agent, "B");
  EXPECT_EQ(e.message, "y");
}

TEST(AgentBridgeText, StatusWords) {
  // White space around the word and its letter case are ignored, and several words map to one
  // status. The match is on the whole word, so "donee" gives nullopt although it starts with
  // "done".
  EXPECT_EQ(status_from_raw("  Completed \n"), AgentStatusKind::Done);
  EXPECT_EQ(status_from_raw("AWAITING_CONFIRMATION"), AgentStatusKind::Waiting);
  EXPECT_EQ(status_from_raw("err"), AgentStatusKind::Error);
  EXPECT_EQ(status_from_raw("reset"), AgentStatusKind::Idle);
  EXPECT_EQ(status_from_raw("coding"), AgentStatusKind::Thinking);
  EXPECT_EQ(status_from_raw(""), std::nullopt);
  EXPECT_EQ(status_from_raw("完成"), std::nullopt);
  EXPECT_EQ(status_from_raw("donee"), std::nullopt);

  // A blank agent does not make the event invalid; it is cleaned to nothing and written as null.
  // The variant is checked before std::get, which would throw if it held the other type.
  IncomingAgentEvent blank_agent{"done", std::string("   "), std::nullopt};
  auto v = std::move(blank_agent).validate();
  ASSERT_TRUE(std::holds_alternative<SanitizedAgentEvent>(v));
  EXPECT_EQ(std::get<SanitizedAgentEvent>(v).to_json(), R"({"status":"done","agent":null,"message":null})");
}
