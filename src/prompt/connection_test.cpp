/*
 * Sends a one-token chat request and reports how long the response head took, or one line saying
 * why it failed. The input checks run first, so a blank key or model name costs no request. The
 * two callbacks then fill shared locals (status, latency, error body), and the code after the
 * transfer judges from those.
 */
#include "prompt/connection_test.hpp"

#include "prompt/api_errors.hpp"
#include "prompt/streaming_engine.hpp"
#include "prompt/unicode_text.hpp"
#include "prompt/utf8_stream.hpp"

namespace kivo::prompt_engine {

using prompt_text::trim;

std::string build_connection_test_body(std::string_view model) {
  using json::Value;
  return json::write(Value::object({{"max_tokens", 1},
                                    {"messages", Value::array({Value::object({{"content", "ping"}, {"role", "user"}})})},
                                    {"model", model},
                                    {"stream", false}}));
}

support::Result<ConnectionTestResult> test_model_connection(const ConnectionTestRequest& request,
                                                            const ConnectionTestOptions& options) {
  const bool english = request.uiLocale == "en";
  const std::string key(trim(request.apiKey));
  if (key.empty()) return support::fail(english ? "API Key is required." : "请填写 API Key。");
  const std::string url = normalize_chat_completions_url(request.apiBaseUrl);
  const std::string model(trim(request.modelName));
  if (model.empty()) return support::fail(english ? "Model ID is required." : "请填写模型名称。");

  TransferRequest http;
  http.url = url;
  http.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
  http.body = build_connection_test_body(model);

  support::Clock& clock = options.clock ? *options.clock : support::system_clock();
  const support::Instant start = clock.now();
  long status = 0;
  bool head_seen = false;
  std::uint64_t latency_ms = 0;
  std::string body;

  TransferCallbacks callbacks;
  callbacks.on_head = [&](const TransferHead& head) {
    // Taken when the head arrives, so the time to read an error body is not counted.
    latency_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.since(start)).count());
    status = head.status;
    head_seen = true;
    return status < 200 || status > 299;  // a success answers without its body
  };
  callbacks.on_body = [&](std::string_view data) {
    // The body never grows past the cap, so the subtraction cannot wrap. With 10 bytes of room
    // left, a 50-byte piece adds 10 and the callback then returns false.
    body.append(data.substr(0, kMaxErrorBodyBytes - body.size()));
    return body.size() < kMaxErrorBodyBytes;
  };

  const TransferResult result = run_http_post(http, options.limits, callbacks);
  // Without a head there is no status to explain, so the text has to come from the transfer's own
  // failure.
  if (!head_seen) {
    if (result.failure == TransferFailure::setup) return support::fail(result.message);
    if (result.timed_out)
      return support::fail(english ? "Connection timed out (8s)." : "连接超时（8s），请检查网络或接口地址。");
    return support::fail(english ? "Connection failed: " + result.message : "连接失败：" + result.message);
  }
  // Judged by status before `result.ok()` is looked at, because the head callback declined the
  // body of a success and the transfer may not count as complete.
  if (status >= 200 && status <= 299) {
    const std::string n = std::to_string(latency_ms);
    return ConnectionTestResult{true, latency_ms, english ? "Connected (" + n + " ms)" : "连接正常（" + n + " ms）"};
  }
  if (!result.ok()) body.clear();  // a failed read counts as an empty body
  return support::fail(
      format_concise_api_error(static_cast<uint16_t>(status), decode_utf8_response_bytes(body), english));
}

}  // namespace kivo::prompt_engine
