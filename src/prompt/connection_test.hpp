/*
 * Declares what the connection check takes and returns, with the JSON codecs that carry request
 * and result. The options stay outside JSON: limits and clock are set by the calling code alone.
 */
#pragma once
// The model settings' test button: the smallest chat-completions request, timed to its response head.
#include <cstdint>
#include <string>

#include "prompt/http_transfer.hpp"
#include "support/clock.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace kivo::prompt_engine {

struct ConnectionTestRequest {
  std::string apiBaseUrl;
  std::string apiKey;
  std::string modelName;
  // Only the exact value "en" selects the English texts; any other value, "en-US" included, gets
  // the Chinese ones.
  std::string uiLocale;
  // As OptimizeRequest::storedKey.
  std::string storedKey;
};

struct ConnectionTestResult {
  bool ok = false;
  // Whole milliseconds, rounded down, so an answer in under one millisecond gives 0.
  std::uint64_t latencyMs = 0;
  std::string message;
};

struct ConnectionTestOptions {
  // The timeout message says "8s" as fixed text, in step with the 8000 ms here; change both
  // together.
  TransferLimits limits{Millis{6000}, Millis{0}, Millis{0}, Millis{8000}};
  // Borrowed, not owned: it must outlive the call, which reads it at the start and again at the
  // response head.
  support::Clock* clock = nullptr;  // nullptr: the system clock
};

std::string build_connection_test_body(std::string_view model);

// Resolves only with `ok` true; every failure is the one-line text that rejects the call.
support::Result<ConnectionTestResult> test_model_connection(const ConnectionTestRequest& request,
                                                            const ConnectionTestOptions& options = {});

}  // namespace kivo::prompt_engine

// The two key fields are marked as defaulted, the other three are not. The check itself reads only
// `apiKey`, so a key kept elsewhere has to be in that field before test_model_connection runs.
template <>
struct kivo::json::Codec<kivo::prompt_engine::ConnectionTestRequest>
    : kivo::json::Record<kivo::prompt_engine::ConnectionTestRequest> {
  using T = kivo::prompt_engine::ConnectionTestRequest;
  static constexpr std::string_view name = "ConnectionTestRequest";
  static constexpr auto fields =
      std::make_tuple(kivo::json::field("apiBaseUrl", &T::apiBaseUrl), kivo::json::field("apiKey", &T::apiKey).defaulted(),
                      kivo::json::field("modelName", &T::modelName), kivo::json::field("uiLocale", &T::uiLocale),
                      kivo::json::field("storedKey", &T::storedKey).defaulted());
};

template <>
struct kivo::json::Codec<kivo::prompt_engine::ConnectionTestResult>
    : kivo::json::Record<kivo::prompt_engine::ConnectionTestResult> {
  using T = kivo::prompt_engine::ConnectionTestResult;
  static constexpr std::string_view name = "ConnectionTestResult";
  static constexpr auto fields = std::make_tuple(kivo::json::field("ok", &T::ok),
                                                 kivo::json::field("latencyMs", &T::latencyMs),
                                                 kivo::json::field("message", &T::message));
};
