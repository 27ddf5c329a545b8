#pragma once
// One HTTP POST through libcurl with the deadlines the prompt engine needs, streamed to callbacks
// and abortable from another thread through a stop token.
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::prompt_engine {

using Millis = std::chrono::milliseconds;

struct TransferLimits {
  Millis connect{8000};
  Millis head_deadline{0};  // 0: none. From the start of the send until the response head is in.
  Millis idle{0};           // 0: none. Longest silence while reading the body.
  Millis total{300000};
};

struct TransferHead {
  long status = 0;
  std::string content_type;  // empty when missing or not visible ASCII/tab
};

enum class TransferFailure {
  none,
  setup,          // the client could not be built
  send,           // before the head: refused, DNS, TLS, connect time-out, broken connection
  head_deadline,  // no head within head_deadline
  timeout,        // after the head: idle or total time-out
  read,           // after the head: broken connection or other read error
  cancelled,
};

struct TransferResult {
  TransferFailure failure = TransferFailure::none;
  bool timed_out = false;  // any time-out, connect and total included
  std::string message;     // the client's own description of the failure
  bool ok() const { return failure == TransferFailure::none; }
};

struct TransferCallbacks {
  // Called once with the final head; return false to end the transfer early (counts as success).
  std::function<bool(const TransferHead&)> on_head;
  // Called per received piece of the body; return false to end the transfer early (success).
  std::function<bool(std::string_view)> on_body;
};

struct TransferRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

TransferResult run_http_post(const TransferRequest& request, const TransferLimits& limits,
                             const TransferCallbacks& callbacks, std::stop_token stop = {});

}  // namespace kivo::prompt_engine
