/*
 * Builds the request URL from a user's base URL and turns a failed response into one short message
 * in English or Chinese. Known failures get fixed wording, picked by status or by markers in the
 * body. Anything else quotes the server through error_detail, cut to a bounded number of
 * characters.
 */
#include "prompt/api_errors.hpp"

#include "support/json.hpp"

#include "prompt/unicode_text.hpp"

namespace kivo::prompt_engine {

using namespace kivo::prompt_text;

std::string normalize_chat_completions_url(std::string_view base_url) {
  constexpr std::string_view kSuffix = "/chat/completions";
  std::string_view url = trim(base_url);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  if (url.empty()) return std::string(kHostedBaseUrl) + std::string(kSuffix);
  if (ends_with(url, kSuffix)) return std::string(url);
  return std::string(url) + std::string(kSuffix);
}

namespace {

// Prefers a string at error.message: 301 code points become the first 300 and an ellipsis. A body
// of another shape, or one that is not JSON, is quoted raw up to the shorter limit.
std::string error_detail(std::string_view body) {
  const auto parsed = json::parse(body);
  if (parsed.ok() && parsed->is_object()) {
    const json::Value* error = parsed->find("error");
    if (error && error->is_object()) {
      const json::Value* message = error->find("message");
      if (message && message->is_string()) {
        const std::string& text = message->as_string();
        if (count_code_points(text) <= kErrorMessageChars) return text;
        return first_code_points(text, kErrorMessageChars) + "…";
      }
    }
  }
  return first_code_points(body, kErrorDetailChars);
}

}  // namespace

std::string format_concise_api_error(uint16_t status, std::string_view body, bool english) {
  const std::string lower = to_lower(body);
  // Tested first, so a body naming a balance problem gets this wording under another status too,
  // such as 400 or 429.
  if (status == 402 || contains(lower, "insufficient_balance") || contains(lower, "insufficient balance"))
    return english ? "Insufficient API balance (402). Please top up your account or switch to Custom API."
                   : "账户 API 余额不足 (402)，请前往平台充值或切换自定义接口。";
  if (status == 401 || contains(lower, "authentication_error") || contains(lower, "invalid_api_key"))
    return english ? "Invalid API Key or mismatched Base URL (401)." : "API Key 无效或与接口地址不匹配 (401)。";
  if (status == 429) return english ? "Rate limit reached (429). Please retry shortly." : "请求频率超限 (429)，请稍后重试。";
  if (status == 404) return english ? "Endpoint or Model ID not found (404)." : "接口地址或模型名称不存在 (404)。";
  const std::string detail = error_detail(body);
  if (english) return "API error (" + std::to_string(status) + "): " + detail;
  return "接口错误 (" + std::to_string(status) + ")：" + detail;
}

}  // namespace kivo::prompt_engine
