/*
 * Checks how an update check walks its list of endpoints and what it reports at the end. The table
 * test feeds canned answers through a fetcher callback, so it covers the decisions without a
 * network. The fixture tests run the real HTTPS path against a local server that records requests,
 * which shows the headers, URL templates, redirects, body limit and proxy handling. Both start
 * from the same context, version 2.1.7 on a chosen channel, and the manifests are offers, or not,
 * relative to that version.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>

#include "https_server.hpp"
#include "updater/rollout.hpp"
#include "updater/update_check.hpp"
#include "updater/update_target.hpp"

namespace kivo::app_updater {
namespace {

// Newer than the 2.1.7 in the context, hence an offer on both channels. The signature is not a
// Minisign text and the check still reports an update, so verification is not part of this step.
constexpr const char* kOffer =
    R"({"version":"2.2.0","url":"https://dl.example/k.tar.gz","signature":"sig"})";
constexpr const char* kSameVersion =
    R"({"version":"2.1.7","url":"https://dl.example/k.tar.gz","signature":"sig"})";
// A prerelease above the current version; a client on the stable channel must not be offered it.
constexpr const char* kBetaOnly =
    R"({"version":"2.2.0-beta.1","url":"https://dl.example/k.tar.gz","signature":"sig"})";

CheckContext context(ReleaseChannel channel = ReleaseChannel::Stable) {
  CheckContext c;
  c.channel = channel;
  c.install_client_id = "client-1";
  // The route "/beta/2.1.7.json" below relies on this version, since the URL template is filled in
  // from it.
  c.current_version = "2.1.7";
  c.platform_key = "darwin-aarch64";
  c.target = "darwin";
  c.arch = "aarch64";
  c.checked_at_ms = 1234;
  return c;
}

ManifestFetch response(long status, std::string body = "") {
  return ManifestFetch{ManifestFetch::Kind::Response, status, std::move(body), ""};
}
ManifestFetch no_response(std::string error) { return ManifestFetch{ManifestFetch::Kind::NoResponse, 0, "", error}; }
// Carries status 200 because the response had begun before its body failed. The walk must treat it
// as a failed connection and not as a successful answer.
ManifestFetch read_failed(std::string error) { return ManifestFetch{ManifestFetch::Kind::ReadFailed, 200, "", error}; }

// Each row lists endpoints in order with their answers, and the fetch count shows where the walk
// stopped. A 204 ends it at once, while a 404, a failure or an unreadable manifest moves on to the
// next entry. The last outcome decides the error: 404 then unreachable reports one, unreachable
// then 404 does not.
TEST(UpdateCheckWalk, DecisionsAcrossEndpoints) {
  struct Case {
    const char* name;
    ReleaseChannel channel;
    std::vector<std::pair<std::string, ManifestFetch>> endpoints;  // URL and its answer
    bool available;
    // Empty means the check ended normally without an error, which is a different result from
    // being unable to ask.
    std::optional<std::string> error_message;  // with errorCode UPDATE_CHECK_UNAVAILABLE
    std::size_t fetched;
  };
  const std::string a = "https://a/m.json", b = "https://b/m.json", c = "https://c/m.json";
  std::vector<Case> cases = {
      {"204 ends the walk", ReleaseChannel::Stable, {{a, response(204)}, {b, response(200, kOffer)}}, false, {}, 1},
      {"404 everywhere", ReleaseChannel::Stable, {{a, response(404)}, {b, response(404)}}, false, {}, 2},
      {"404 then unreachable", ReleaseChannel::Stable, {{a, response(404)}, {b, no_response("refused")}}, false,
       "连接更新源失败: refused", 2},
      {"unreachable then 404", ReleaseChannel::Stable, {{a, no_response("refused")}, {b, response(404)}}, false, {}, 2},
      {"other status", ReleaseChannel::Stable, {{a, response(503)}}, false, "更新源返回 HTTP 503", 1},
      {"body read fails", ReleaseChannel::Stable, {{a, read_failed("reset")}}, false, "连接更新源失败: reset", 1},
      {"bad manifest then no offer", ReleaseChannel::Stable, {{a, response(200, "{")}, {b, response(200, kSameVersion)}, {c, response(200, kOffer)}},
       false, {}, 2},
      {"stable stops at the first evaluated manifest", ReleaseChannel::Stable,
       {{a, response(200, kBetaOnly)}, {b, response(200, kOffer)}}, false, {}, 1},
      {"beta walks on past a manifest without offer", ReleaseChannel::Beta,
       {{a, response(200, kSameVersion)}, {b, response(200, kOffer)}}, true, {}, 2},
      {"offer", ReleaseChannel::Stable, {{a, response(299, kOffer)}}, true, {}, 1},
      {"insecure and blank entries are never fetched", ReleaseChannel::Stable,
       {{"  ", response(200, kOffer)}, {"http://plain/{{channel}}.json", response(200, kOffer)}}, false,
       "跳过非安全更新源: http://plain/stable.json", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> endpoints;
    std::map<std::string, ManifestFetch> answers;
    for (const auto& [url, answer] : c.endpoints) {
      endpoints.push_back(url);
      // Keyed by the URL as configured, before templates are expanded. That is enough here because
      // the one row with a template is refused before any fetch.
      answers[url] = answer;
    }
    std::vector<std::string> fetched;
    auto result = check_for_updates_with_fetcher(endpoints, context(c.channel), [&](const std::string& url) {
      fetched.push_back(url);
      // `at` throws for a URL that the row does not list, so an unexpected request cannot pass
      // unnoticed.
      return answers.at(url);
    });
    EXPECT_EQ(result.available, c.available) << c.name;
    EXPECT_EQ(result.update.has_value(), c.available) << c.name;
    EXPECT_EQ(result.errorMessage, c.error_message) << c.name;
    // Code and message go together: either both are set or neither is.
    EXPECT_EQ(result.errorCode, c.error_message ? std::optional<std::string>("UPDATE_CHECK_UNAVAILABLE") : std::nullopt)
        << c.name;
    EXPECT_EQ(fetched.size(), c.fetched) << c.name;
    // Time and rollout bucket are filled in for every row, including those that end in an error or
    // without a fetch.
    EXPECT_EQ(result.checkedAtMs, 1234u);
    EXPECT_EQ(result.rolloutBucket, rollout_bucket("client-1"));
  }
}

// Requests the server saw, with the headers the check sets.
struct SeenRequests {
  // Handlers run on the server's threads, so recording takes the lock. The tests read the lists
  // without it, after the check has returned; each handler records its request before its response
  // goes out.
  std::mutex mutex;
  std::vector<std::string> paths;
  std::vector<std::map<std::string, std::string>> headers;
  void add(const httplib::Request& req) {
    std::lock_guard<std::mutex> g(mutex);
    paths.push_back(req.path);
    std::map<std::string, std::string> h;
    // A missing header is stored as an empty string, so a header the client forgot shows up as a
    // failed comparison.
    for (const char* name : {"X-Client-Id", "X-Release-Channel", "X-Rollout-Bucket", "User-Agent"})
      h[name] = req.get_header_value(name);
    headers.push_back(h);
  }
};

class CheckOverHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = server.routes();
    r.Get("/404", [this](const httplib::Request& q, httplib::Response& s) { seen.add(q), s.status = 404; });
    r.Get("/204", [this](const httplib::Request& q, httplib::Response& s) { seen.add(q), s.status = 204; });
    // Reached through the template only if both the channel and the current version were
    // substituted.
    r.Get("/beta/2.1.7.json", [this](const httplib::Request& q, httplib::Response& s) {
      seen.add(q);
      s.set_content(kOffer, "application/json");
    });
    r.Get("/to-http", [this](const httplib::Request& q, httplib::Response& s) {
      seen.add(q);
      s.set_redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/404");
    });
    r.Get("/to-https", [this](const httplib::Request& q, httplib::Response& s) {
      seen.add(q);
      s.set_redirect(server.url("/beta/2.1.7.json"));
    });
    r.Get("/huge", [this](const httplib::Request& q, httplib::Response& s) {
      seen.add(q);
      // One byte over the limit, the smallest body that has to be refused.
      s.set_content(std::string(kManifestBodyLimit + 1, ' '), "application/json");
    });
    server.start();
  }

  test::HttpsServer server;
  SeenRequests seen;
};

TEST_F(CheckOverHttps, HeadersTemplatesAnd204) {
  CheckContext ctx = context(ReleaseChannel::Beta);
  ctx.install_client_id = "  spaced-id ";
  // The first endpoint answers 404, so the walk goes on to the second; this gives two recorded
  // requests and an endpointUsed that holds the expanded URL, not the template.
  auto result = check_for_updates_from_endpoints({server.url("/404"), server.url("/{{channel}}/{{current_version}}.json")}, ctx);
  ASSERT_TRUE(result.available) << result.errorMessage.value_or("");
  EXPECT_EQ(result.update->endpointUsed, server.url("/beta/2.1.7.json"));
  ASSERT_EQ(seen.headers.size(), 2u);
  // Sent as stored; HTTP itself drops the spaces around a field value on the way.
  EXPECT_EQ(seen.headers[0]["X-Client-Id"], "spaced-id");
  EXPECT_EQ(seen.headers[0]["X-Release-Channel"], "beta");
  // The bucket is that of the id without its surrounding spaces, so it agrees with the id the
  // server receives.
  EXPECT_EQ(seen.headers[0]["X-Rollout-Bucket"], std::to_string(rollout_bucket("spaced-id")));
  EXPECT_EQ(seen.headers[0]["User-Agent"], update_user_agent());

  // The second endpoint would have offered an update. An unavailable result without an error code
  // therefore shows that the 204 stopped the walk, even on the beta channel.
  auto stopped = check_for_updates_from_endpoints({server.url("/204"), server.url("/beta/2.1.7.json")}, ctx);
  EXPECT_FALSE(stopped.available);
  EXPECT_FALSE(stopped.errorCode);
  EXPECT_EQ(seen.paths.back(), "/204");
}

TEST_F(CheckOverHttps, RedirectsOnlyToHttpsAndBoundedBodies) {
  CheckContext ctx = context(ReleaseChannel::Beta);
  auto followed = check_for_updates_from_endpoints({server.url("/to-https")}, ctx);
  EXPECT_TRUE(followed.available);

  auto refused = check_for_updates_from_endpoints({server.url("/to-http")}, ctx);
  EXPECT_FALSE(refused.available);
  EXPECT_EQ(refused.errorCode, "UPDATE_CHECK_UNAVAILABLE");
  ASSERT_TRUE(refused.errorMessage);
  EXPECT_TRUE(refused.errorMessage->starts_with("连接更新源失败: ")) << *refused.errorMessage;
  EXPECT_EQ(seen.paths.back(), "/to-http");  // the plain-http target was never asked

  // An oversized body is reported as a connection failure with its own reason, not as a bad
  // manifest.
  auto huge = check_for_updates_from_endpoints({server.url("/huge")}, ctx);
  EXPECT_EQ(huge.errorMessage, "连接更新源失败: manifest larger than 1 MiB");
}

TEST_F(CheckOverHttps, UnreachableEndpointAndBrokenProxy) {
  CheckContext ctx = context(ReleaseChannel::Beta);
  // The 404 alone would mean no update and no error; the failed connection after it is the last
  // outcome and sets the error.
  auto unreachable = check_for_updates_from_endpoints({server.url("/404"), "https://127.0.0.1:1/m.json"}, ctx);
  EXPECT_EQ(unreachable.errorCode, "UPDATE_CHECK_UNAVAILABLE");
  EXPECT_TRUE(unreachable.errorMessage->starts_with("连接更新源失败: ")) << *unreachable.errorMessage;

  // The system proxy is dead: the same URL is asked again directly, and that answer counts.
  test::ScopedEnv proxy("https_proxy", "http://127.0.0.1:1");
  test::ScopedEnv proxy_upper("HTTPS_PROXY", "http://127.0.0.1:1");
  test::ScopedEnv no_proxy("no_proxy", std::nullopt);
  test::ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  auto direct = check_for_updates_from_endpoints({server.url("/beta/2.1.7.json")}, ctx);
  EXPECT_TRUE(direct.available) << direct.errorMessage.value_or("");
  EXPECT_FALSE(direct.errorCode);
}

}  // namespace
}  // namespace kivo::app_updater
