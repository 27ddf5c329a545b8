/*
 * Checks two pure text functions: one completes a typed base URL into the chat-completions
 * address, the other turns an HTTP status and response body into one short message in Chinese or
 * English. Tables pair inputs with exact results, and a last test bounds how much of a response
 * may be quoted.
 */
#include <gtest/gtest.h>

#include "prompt/api_errors.hpp"

namespace {

using namespace kivo::prompt_engine;

TEST(NormalizeChatCompletionsUrl, Table) {
  // Outer spaces and trailing slashes go first, then the path is appended unless it is already
  // there. That check is case-sensitive, so the upper-case row gets a second suffix. Input with
  // nothing left falls back to the hosted address.
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com/v1/", "https://api.example.com/v1/chat/completions"},
      {"  https://api.example.com/v1  ", "https://api.example.com/v1/chat/completions"},
      {"http://127.0.0.1:8080/v1/chat/completions///", "http://127.0.0.1:8080/v1/chat/completions"},
      {"https://x/CHAT/COMPLETIONS", "https://x/CHAT/COMPLETIONS/chat/completions"},
      {"   ", "https://api.deepseek.com/chat/completions"},
      {"///", "https://api.deepseek.com/chat/completions"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_chat_completions_url(in), out) << in;
}

TEST(FormatConciseApiError, MapsStatusAndKeywordsInBothLocales) {
  struct Case {
    uint16_t status;
    std::string body;
    const char* zh;
    const char* en;
  };
  // Keywords in the body outrank the status: a 401 that mentions the balance is worded as 402, and
  // a 404 naming a bad key as 401, in any letter case shown. An empty error.message stays empty
  // and does not bring back the raw JSON.
  const Case cases[] = {
      {402, "", "账户 API 余额不足 (402)，请前往平台充值或切换自定义接口。",
       "Insufficient API balance (402). Please top up your account or switch to Custom API."},
      {401, "{\"error\":{\"message\":\"Insufficient Balance\"}}", "账户 API 余额不足 (402)，请前往平台充值或切换自定义接口。",
       "Insufficient API balance (402). Please top up your account or switch to Custom API."},
      {401, "nope", "API Key 无效或与接口地址不匹配 (401)。", "Invalid API Key or mismatched Base URL (401)."},
      {404, "code INVALID_API_KEY", "API Key 无效或与接口地址不匹配 (401)。", "Invalid API Key or mismatched Base URL (401)."},
      {500, "authentication_error", "API Key 无效或与接口地址不匹配 (401)。", "Invalid API Key or mismatched Base URL (401)."},
      {429, "slow down", "请求频率超限 (429)，请稍后重试。", "Rate limit reached (429). Please retry shortly."},
      {404, "", "接口地址或模型名称不存在 (404)。", "Endpoint or Model ID not found (404)."},
      {500, "{\"error\":{\"message\":\"model overloaded\"}}", "接口错误 (500)：model overloaded",
       "API error (500): model overloaded"},
      {503, "{\"error\":{\"message\":\"\"}}", "接口错误 (503)：", "API error (503): "},
      {418, " plain teapot ", "接口错误 (418)： plain teapot ", "API error (418):  plain teapot "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_concise_api_error(c.status, c.body, false), c.zh) << c.status << " " << c.body;
    EXPECT_EQ(format_concise_api_error(c.status, c.body, true), c.en) << c.status << " " << c.body;
  }
}

TEST(FormatConciseApiError, BoundsTheQuotedDetail) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += (i % 2 ? "字" : "a");
  // 80 one-byte and 80 three-byte characters make 320 bytes. A limit counted in bytes would stop
  // after 40 pairs.
  const std::string expected_detail = body.substr(0, 80 * 1 + 80 * 3);  // 160 characters
  EXPECT_EQ(format_concise_api_error(500, body, true), "API error (500): " + expected_detail);

  // A server-chosen error.message is cut too, so a hostile server cannot flood the panel.
  const std::string huge(5000, 'm');
  // A cut error.message ends in an ellipsis, while the raw body above is cut without one.
  EXPECT_EQ(format_concise_api_error(500, "{\"error\":{\"message\":\"" + huge + "\"}}", true),
            "API error (500): " + std::string(kErrorMessageChars, 'm') + "…");
}

}  // namespace
