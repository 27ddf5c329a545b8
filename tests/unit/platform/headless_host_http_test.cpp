#include <gtest/gtest.h>

#include "platform/sim/headless_host_http.hpp"

namespace kivo::platform::sim {
namespace {

struct Parsed {
  HttpRequestParser::State state;
  int status = 0;
  std::string body;
  std::size_t used = 0;
};

// Feeds the bytes in pieces of `step` (0: all at once), as a socket may deliver them.
Parsed parse(std::string_view bytes, std::size_t step, HttpLimits limits = {}) {
  HttpRequestParser p(limits);
  Parsed r;
  std::size_t at = 0;
  while (at < bytes.size() && (p.state() == HttpRequestParser::State::Head || p.state() == HttpRequestParser::State::Body)) {
    std::size_t n = step ? std::min(step, bytes.size() - at) : bytes.size() - at;
    std::size_t used = p.feed(bytes.substr(at, n));
    r.used += used;
    at += n;
    if (used < n) break;
  }
  r.state = p.state();
  r.status = p.error_status();
  r.body = p.request().body;
  return r;
}

TEST(HttpRequestParser, SplitAnywhereParsesTheSame) {
  const std::string requests[] = {
      "GET /a?b=c HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
      "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2;x=y\r\nlo\r\n0\r\nTrailer: t\r\n\r\n",
      "\r\nGET / HTTP/1.0\n\n",
  };
  for (const auto& request : requests) {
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
  HttpLimits small;
  small.max_body = 8;
  small.max_head = 64;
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
    for (std::size_t step : {0u, 1u}) {
      Parsed r = parse(c.bytes, step, small);
      EXPECT_EQ(r.state, HttpRequestParser::State::Failed) << c.bytes << " step " << step;
      EXPECT_EQ(r.status, c.status) << c.bytes << " step " << step;
    }
  }
}

TEST(HttpRequestParser, HeadersQueryAndKeepAlive) {
  HttpRequestParser p;
  p.feed("GET /__kivo/events?window=pet%20x&token=a+b&flag HTTP/1.1\r\nHOST:  127.0.0.1:1 \r\nConnection: Upgrade, close\r\n\r\n");
  ASSERT_EQ(p.state(), HttpRequestParser::State::Done);
  const HttpRequest& r = p.request();
  EXPECT_EQ(r.path, "/__kivo/events");
  EXPECT_EQ(*r.header("host"), "127.0.0.1:1");
  EXPECT_EQ(r.query_param("window"), "pet x");
  EXPECT_EQ(r.query_param("token"), "a b");
  EXPECT_EQ(r.query_param("flag"), "");
  EXPECT_FALSE(r.query_param("missing"));
  EXPECT_FALSE(r.keep_alive);
  p.reset();
  p.feed("GET / HTTP/1.0\r\n\r\n");
  EXPECT_FALSE(p.request().keep_alive);
  p.reset();
  p.feed("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_TRUE(p.request().keep_alive);
}

TEST(HttpResponse, OneBufferWithLengthAndNoStore) {
  std::string out = serialize_response(HttpResponse{200, "application/json", "{}", {{"X-A", "1"}}, false}, true);
  EXPECT_EQ(out,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nCross-Origin-Resource-Policy: same-origin\r\n"
            "Cross-Origin-Opener-Policy: same-origin\r\nX-Frame-Options: DENY\r\nReferrer-Policy: no-referrer\r\nX-A: 1\r\n"
            "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\nConnection: keep-alive\r\n\r\n{}");
  EXPECT_NE(serialize_response(HttpResponse{200, "", "", {}, true}, true).find("Connection: close"), std::string::npos);
  // An answer with a policy of its own keeps it alone.
  std::string page = serialize_response(HttpResponse{200, "text/html", "", {{"Content-Security-Policy", "x"}}, false}, true);
  EXPECT_NE(page.find("Content-Security-Policy: x\r\n"), std::string::npos);
  EXPECT_EQ(page.find("default-src 'none'"), std::string::npos);
}

}  // namespace
}  // namespace kivo::platform::sim
