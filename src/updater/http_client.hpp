#pragma once
// HTTPS GET through libcurl for the updater: https only, also for every redirect; deadlines; the
// system's proxy settings or none; the response head and the body's chunks go to callbacks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace kivo::app_updater {

struct HttpClientOptions {
  std::chrono::milliseconds total_timeout{10'000};
  std::chrono::milliseconds connect_timeout{5'000};
  bool use_system_proxy = true;
  std::string user_agent;  // empty: none of ours
};

struct HttpHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

struct HttpOutcome {
  enum class Failure { None, Send, Read };
  Failure failure = Failure::None;
  std::string error;             // the client's description when failure != None
  bool stopped = false;          // a callback ended the transfer; not a failure
  std::optional<HttpHead> head;  // the final response's head, once it arrived
};

// Return false to end the transfer at once.
using HeadSink = std::function<bool(const HttpHead&)>;
using ChunkSink = std::function<bool(std::string_view chunk)>;

// Test-only: a CA bundle trusted instead of the system's, so end-to-end tests can serve HTTPS with
// a throw-away authority. Never set in production.
inline constexpr std::string_view kTestCaBundleVar = "KIVO_TEST_CA_BUNDLE";
// Test-only: "1" lets the client connect to loopback addresses only, so a test that runs the
// program long enough for its start-up update check never reaches another machine.
inline constexpr std::string_view kTestLoopbackOnlyVar = "KIVO_TEST_LOOPBACK_ONLY";

class HttpClient {
 public:
  // Fails with the client's description when it cannot be set up.
  static support::Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One GET; headers in the given order. Requests on one client are serialised.
  HttpOutcome get(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                  const HeadSink& on_head, const ChunkSink& on_chunk);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::app_updater
