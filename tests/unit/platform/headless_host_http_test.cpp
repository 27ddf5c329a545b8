/*
 * Tests the HTTP request parser and the response writer on bytes alone, without a socket. A parser
 * is fed until it is Done or Failed, then its request or its error status is read, and a reset
 * readies it for the next request. The parse helper feeds the same bytes in pieces of different
 * sizes, because the outcome must not depend on how a socket splits them.
 */
#include <gtest/gtest.h>

#include "platform/sim/headless_host_http.hpp"

namespace kivo::platform::sim {
namespace {

// Holds copies of the outcome, since the parser itself ends with the helper.
struct Parsed {
  HttpRequestParser::State state;
  int status = 0;
  std::string body;
  std::size_t used = 0;
  std::string cookie;  // the first Cookie line as the parser kept it
  std::size_t headers = 0;
};

// Feeds the bytes in pieces of `step` (0: all at once), as a socket may deliver them.
Parsed parse(std::string_view bytes, std::size_t step, HttpLimits limits = {}) {
  HttpRequestParser p(limits);
  Parsed r;
  std::size_t at = 0;
  while (at < bytes.size() && (p.state() == HttpRequestParser::State::Head || p.state() == HttpRequestParser::State::Body)) {
    // The last piece may be shorter: with a step of 7 and 10 bytes left, the pieces are 7 and 3.
    std::size_t n = step ? std::min(step, bytes.size() - at) : bytes.size() - at;
    std::size_t used = p.feed(bytes.substr(at, n));
    r.used += used;
    at += n;
    // Taking less than was offered means the request has ended or failed. Going on would be wrong,
    // as the position has already moved past the bytes not taken.
    if (used < n) break;
  }
  r.state = p.state();
  r.status = p.error_status();
  r.body = p.request().body;
  if (const std::string* cookie = p.request().header("cookie")) r.cookie = *cookie;
  r.headers = p.request().headers.size();
  return r;
}

TEST(HttpRequestParser, SplitAnywhereParsesTheSame) {
  // Covers no body, a sized body, a chunked one with an extension and a trailer ("hel" and "lo"
  // make "hello"), and a leading blank line with bare line feeds.
  const std::string requests[] = {
      "GET /a?b=c HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
      "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\nTrailer: t\r\n\r\n",
      "\r\nGET / HTTP/1.0\n\n",
  };
  for (const auto& request : requests) {
    // A step of 1 also splits every line end and chunk size.
    for (std::size_t step : {0u, 1u, 2u, 3u, 7u}) {
      Parsed r = parse(request + "GET /next", step);
      EXPECT_EQ(r.state, HttpRequestParser::State::Done) << request << " step " << step;
      // Bytes of the next request are left for it.
      EXPECT_EQ(r.used, request.size()) << request << " step " << step;
      if (request.find("POST") != std::string::npos) {
        EXPECT_EQ(r.body, "hello");
      }
    }
  }
}

TEST(HttpRequestParser, LimitsAndMalformedInput) {
  // Small bounds let short inputs pass them: chunks of 5 and 4 make 9, over the 8 allowed.
  HttpLimits small;
  small.max_body = 8;
  small.max_head = 64;
  // A declared length of 9 fails before a body byte arrives, and sizes too big for 64 bits must
  // give 413, not wrap to something small. The second 431 row has no line end at all: an
  // unfinished head is cut off rather than awaited.
  struct Case {
    std::string bytes;
    int status;
  } cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n4\r\nmore\r\n", 413},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", 413},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhiX\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: " + std::string(80, 'a') + "\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\n" + std::string(80, 'a'), 431},
      {"GET http://x/ HTTP/1.1\r\n\r\n", 400},
      {"GET /\x01 HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    // Fed byte by byte, the same status must come out.
    for (std::size_t step : {0u, 1u}) {
      Parsed r = parse(c.bytes, step, small);
      EXPECT_EQ(r.state, HttpRequestParser::State::Failed) << c.bytes << " step " << step;
      EXPECT_EQ(r.status, c.status) << c.bytes << " step " << step;
    }
  }
}

// Eight cookies of 4 KB that a page under a name of the same site put in the browser come with every
// request: only the session's cookie is read, the others are dropped unread, in any split.
TEST(HttpRequestParser, ReadsOnlyTheCookieItKeepsHoweverLargeTheOthers) {
  HttpLimits limits;
  // The whole name must match, so "kivo_session_80801" in the last case below is not kept.
  limits.keeps_cookie = [](std::string_view name) { return name == "kivo_session_8080"; };
  std::string bomb;
  // Each cookie is 6 + 4090 + 2 = 4098 bytes, so the eight make 32784.
  for (int i = 0; i < 8; ++i) bomb += "junk" + std::to_string(i) + "=" + std::string(4090, 'a' + i) + "; ";
  const std::string ours = "kivo_session_8080=" + std::string(64, 'f');
  struct Case {
    const char* what;
    std::string cookie_lines;
    std::string kept;
  } cases[] = {
      {"ours last", "Cookie: " + bomb + ours + "\r\n", ours},
      {"ours first, no space after the name", "cookie:" + ours + "; " + bomb + "x=1\r\n", ours},
      {"ours in a line of its own", "Cookie: " + bomb + "x=1\r\nCOOKIE: " + ours + "\r\n", ours},
      {"a tossed copy of ours too large to be ours",
       "Cookie: kivo_session_8080=" + std::string(4000, 'b') + "; " + bomb + ours + "\r\n", ours},
      {"a cookie of another port's host", "Cookie: " + bomb + "kivo_session_80801=1\r\n", ""},
  };
  for (const Case& c : cases) {
    const std::string request = "GET /app HTTP/1.1\r\nHost: x\r\n" + c.cookie_lines + "Accept: */*\r\n\r\n";
    // Guards the test itself: the request must be larger than the head limit, or dropping cookies
    // would prove nothing.
    ASSERT_GT(request.size(), limits.max_head);
    for (std::size_t step : {0u, 1u, 5u, 4096u}) {
      Parsed r = parse(request + "GET /next", step, limits);
      ASSERT_EQ(r.state, HttpRequestParser::State::Done) << c.what << " step " << step << " status " << r.status;
      EXPECT_EQ(r.used, request.size()) << c.what << " step " << step;
      EXPECT_EQ(r.cookie, c.kept) << c.what << " step " << step;
      // Host and Accept are the two; a kept cookie adds a third, and dropped cookies leave no
      // empty Cookie header behind.
      EXPECT_EQ(r.headers, c.kept.empty() ? 2u : 3u) << c.what << " step " << step;
    }
  }

  // Still bounded: the head apart from cookies, and all the cookies (past what any browser sends).
  const std::string lots_of_cookies = "GET / HTTP/1.1\r\nCookie: " + std::string(limits.max_cookie_bytes, 'a') + "\r\n\r\n";
  // The cookie here is small, so only the other header can pass the head limit.
  const std::string long_header = "GET / HTTP/1.1\r\nCookie: " + ours + "\r\nX: " + std::string(limits.max_head, 'a') + "\r\n\r\n";
  for (const auto& [request, text] : {std::pair{lots_of_cookies, "cookies too large"}, std::pair{long_header, "request head too large"}}) {
    HttpRequestParser p(limits);
    p.feed(request);
    EXPECT_EQ(p.state(), HttpRequestParser::State::Failed);
    EXPECT_EQ(p.error_status(), 431);
    EXPECT_EQ(p.error_text(), text);
  }
  // A parser that keeps no cookie in particular counts them with the head, as before.
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nCookie: " + bomb + "\r\n\r\n", 0).status, 431);
}

TEST(HttpRequestParser, HeadersQueryAndKeepAlive) {
  HttpRequestParser p;
  // Covers a header name in capitals with blanks around its value, both ways to write a space in a
  // query, a parameter without "=", and "close" as the second item of a Connection list.
  p.feed("GET /__kivo/events?window=pet%20x&token=a+b&flag HTTP/1.1\r\nHOST:  127.0.0.1:1 \r\nConnection: Upgrade, close\r\n\r\n");
  ASSERT_EQ(p.state(), HttpRequestParser::State::Done);
  const HttpRequest& r = p.request();
  EXPECT_EQ(r.path, "/__kivo/events");
  EXPECT_EQ(*r.header("host"), "127.0.0.1:1");
  EXPECT_EQ(r.query_param("window"), "pet x");
  EXPECT_EQ(r.query_param("token"), "a b");
  EXPECT_EQ(r.query_param("flag"), "");
  // An absent parameter gives no value, unlike "flag", which is present and empty.
  EXPECT_FALSE(r.query_param("missing"));
  EXPECT_FALSE(r.keep_alive);
  p.reset();
  p.feed("GET / HTTP/1.0\r\n\r\n");
  // HTTP/1.0 closes by default and stays open only when the client asks, as the next request does.
  EXPECT_FALSE(p.request().keep_alive);
  p.reset();
  p.feed("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_TRUE(p.request().keep_alive);
}

TEST(HttpResponse, OneBufferWithLengthAndNoStore) {
  std::string out = serialize_response(HttpResponse{200, "application/json", "{}", {{"X-A", "1"}}, false}, true);
  // Comparing the whole text also fixes the order of the headers and the length of 2 for "{}".
  EXPECT_EQ(out,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nCross-Origin-Resource-Policy: same-origin\r\n"
            "Cross-Origin-Opener-Policy: same-origin\r\nX-Frame-Options: DENY\r\nReferrer-Policy: no-referrer\r\nX-A: 1\r\n"
            "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\nConnection: keep-alive\r\n\r\n{}");
  // The response's own wish to close wins over the caller's offer to keep the connection alive.
  EXPECT_NE(serialize_response(HttpResponse{200, "", "", {}, true}, true).find("Connection: close"), std::string::npos);
  // An answer with a policy of its own keeps it alone.
  std::string page = serialize_response(HttpResponse{200, "text/html", "", {{"Content-Security-Policy", "x"}}, false}, true);
  EXPECT_NE(page.find("Content-Security-Policy: x\r\n"), std::string::npos);
  // Browsers enforce every policy they receive, so a default sent beside the page's own would
  // still block its content.
  EXPECT_EQ(page.find("default-src 'none'"), std::string::npos);
}

}  // namespace
}  // namespace kivo::platform::sim
