/*
 * Runs one rewrite from raw input to final chunk. The input is cleaned and analysed, built into
 * messages and posted; the response head then decides whether the body is read as an error, as one
 * JSON answer or as an event stream. Stream data is handled as it arrives, while a JSON answer is
 * gathered first and goes through a header gate in one piece. A returned string is an error text
 * for the user, possibly after some chunks have gone out; nullopt means the final chunk was sent.
 */
#include "prompt/streaming_engine.hpp"

#include <algorithm>

#include "prompt/api_errors.hpp"
#include "prompt/fidelity.hpp"
#include "prompt/preprocess.hpp"
#include "prompt/prompt_messages.hpp"
#include "prompt/unicode_text.hpp"
#include "support/json.hpp"

namespace kivo::prompt_engine {

using prompt_text::trim;

namespace {

struct Texts {
  bool english;
  std::string missing_key() const { return english ? "Please enter your API Key first." : "请先填写 API Key。"; }
  std::string connect_failed(const std::string& d) const {
    return english ? "Connection failed: " + d : "连接接口失败：" + d;
  }
  std::string head_timeout() const {
    return english ? "Request timed out (14s). Please check your network or endpoint."
                   : "模型响应超时（14s），请检查网络或接口配置。";
  }
  std::string line_too_long() const {
    return english ? "The model's response contained a line longer than 1 MiB; the request was stopped."
                   : "模型响应中有一行数据超过 1 MiB，已中止请求。";
  }
  std::string body_too_large() const {
    return english ? "The model's response was larger than 16 MiB; the request was stopped."
                   : "模型响应超过 16 MiB，已中止请求。";
  }
  std::string cancelled() const { return english ? "Request cancelled." : "请求已取消。"; }
  std::string output_too_large(std::size_t cap) const {
    // Uses the largest unit that divides the cap evenly: 1048576 gives "1 MiB", 65536 gives "64
    // KiB" and 1000 gives "1000 bytes".
    const std::string size = cap % 1024 == 0 ? (cap % (1024 * 1024) == 0 ? std::to_string(cap >> 20) + " MiB"
                                                                           : std::to_string(cap >> 10) + " KiB")
                                              : std::to_string(cap) + (english ? " bytes" : " 字节");
    return english ? "The model's answer grew past " + size +
                         " (a few times the input's length, at most 1 MiB); the request was stopped."
                   : "模型返回内容超过 " + size + "（上限为输入长度的数倍，最多 1 MiB），已中止请求。";
  }
};

enum class Mode { none, error_body, json_body, event_stream };

Mode mode_for(const TransferHead& head) {
  // The status is tested before the content type, so an error sent as JSON is not taken for an
  // answer.
  if (head.status < 200 || head.status > 299) return Mode::error_body;
  const std::string type = prompt_text::ascii_lower(head.content_type);
  if (prompt_text::contains(type, "application/json") && !prompt_text::contains(type, "event-stream"))
    return Mode::json_body;
  // The fallback for a success: a missing or unusual content type is read as an event stream.
  return Mode::event_stream;
}

}  // namespace

std::size_t rewrite_cap_bytes(std::string_view raw_input) {
  // Comparing before multiplying keeps the product from overflowing on a huge input, which would
  // reach the upper limit anyway.
  const std::size_t scaled =
      raw_input.size() > kMaxRewriteBytes ? kMaxRewriteBytes : raw_input.size() * kRewriteInputFactor;
  return std::clamp(scaled, kMinRewriteCapBytes, kMaxRewriteBytes);
}

std::string build_chat_request_body(std::string_view model, std::string_view system_message,
                                    std::string_view user_message) {
  // Members in sorted key order, as the service's reference clients send them.
  using json::Value;
  const Value messages = Value::array({Value::object({{"content", system_message}, {"role", "system"}}),
                                       Value::object({{"content", user_message}, {"role", "user"}})});
  return json::write(Value::object(
      {{"messages", messages}, {"model", model}, {"stream", true}, {"temperature", kTemperature}}));
}

std::optional<std::string> execute_streaming_optimization(const OptimizeRequest& request, const ChunkSink& sink,
                                                          const EngineOptions& options) {
  // Only exactly "en" gives English texts; every other locale, an empty one included, gets
  // Chinese.
  const Texts texts{request.uiLocale == "en"};
  const std::string api_key(trim(request.apiKey));
  // Returns before any analysis or network work, and without a final chunk.
  if (api_key.empty()) return texts.missing_key();

  const std::string url = normalize_chat_completions_url(request.apiBaseUrl);
  std::string model(trim(request.modelName));
  if (model.empty()) model = kHostedModel;
  const bool deep = trim(request.thinkingMode) == "deep";

  const auto report = prompt_preprocess::analyze_prompt_preprocess(
      request.rawInput, prompt_preprocess::TriageMode::from_str_lossy(request.triageMode));
  // When cleaning leaves nothing, the trimmed raw input is sent instead.
  const std::string input_text =
      report.sanitized.empty() ? std::string(trim(request.rawInput)) : report.sanitized;
  const PromptMessages messages =
      build_prompt_messages(request, deep, report.needs_triage, report.must_keep, input_text);

  TransferRequest http;
  http.url = url;
  http.headers = {{"Authorization", "Bearer " + api_key}, {"Content-Type", "application/json"}};
  http.body = build_chat_request_body(model, messages.system, messages.user);

  // One network read can carry several events: none reaches the caller once it has cancelled.
  const ChunkSink until_cancelled = [&sink, &options](OptimizeStreamChunk chunk) {
    if (!options.stop.stop_requested()) sink(std::move(chunk));
  };
  // The default cap grows with the raw input, not the cleaned text. A value given in the options
  // replaces it without being clamped.
  const std::size_t output_cap = options.max_output_bytes.value_or(rewrite_cap_bytes(request.rawInput));
  // The third argument is true when the answer is needed again after the transfer: deep mode
  // inspects it for the appendix, and must-keep tokens are audited against it.
  AnswerAssembler assembler(until_cancelled, std::string(trim(request.roleId)), deep || !report.must_keep.empty(),
                            output_cap);
  StreamHeaderGate gate(request.isAutoRole, report.needs_triage);
  SseAnswerReader sse(gate, assembler);

  // Stays none until the head arrives; the failure handling below relies on this to tell what kind
  // of body was being read.
  Mode mode = Mode::none;
  long status = 0;
  std::string body;  // error body or JSON body
  std::optional<std::string> abort_reason;
  bool stream_done = false;

  TransferCallbacks callbacks;
  callbacks.on_head = [&](const TransferHead& head) {
    status = head.status;
    mode = mode_for(head);
    return true;
  };
  callbacks.on_body = [&](std::string_view data) {
    switch (mode) {
      case Mode::error_body: {
        // Cannot wrap below zero, because each append takes at most the room left. A longer error
        // body is simply cut and sets no abort_reason, so the part received is still reported.
        const std::size_t room = kMaxErrorBodyBytes - body.size();
        body.append(data.substr(0, room));
        return body.size() < kMaxErrorBodyBytes;
      }
      case Mode::json_body:
        // Unlike an error body, a JSON answer is useless when cut, so going over the limit aborts
        // the request.
        if (body.size() + data.size() > kMaxJsonBodyBytes) {
          abort_reason = texts.body_too_large();
          return false;
        }
        body.append(data);
        return true;
      case Mode::event_stream: {
        const auto s = sse.push_frame(data);
        // Looked at before the reader's status, so an answer that passes the cap fails even if the
        // same data also finished the stream.
        if (assembler.overflowed()) {
          abort_reason = texts.output_too_large(output_cap);
          return false;
        }
        if (s == SseAnswerReader::Status::line_too_long) abort_reason = texts.line_too_long();
        // A finished stream also returns false below and ends the transfer, but without an
        // abort_reason it counts as success.
        if (s == SseAnswerReader::Status::done) stream_done = true;
        return s == SseAnswerReader::Status::reading;
      }
      case Mode::none:
        return true;
    }
    return true;
  };

  // The callbacks write to the locals above by reference, and the code below works from what they
  // leave there.
  const TransferResult result = run_http_post(http, options.limits, callbacks, options.stop);
  // Transfer failures are dealt with before abort_reason, so they decide the message when both are
  // present.
  switch (result.failure) {
    case TransferFailure::none:
      break;
    case TransferFailure::setup:
      return result.message;
    case TransferFailure::send:
      return texts.connect_failed(result.message);
    case TransferFailure::head_deadline:
      return texts.head_timeout();
    case TransferFailure::cancelled:
      return texts.cancelled();
    case TransferFailure::timeout:
    case TransferFailure::read:
      // With an error status already known, a broken read falls through so that the status is
      // reported rather than the read failure.
      if (mode != Mode::error_body) return result.message;
      body.clear();  // a failed read of an error body counts as an empty one
      break;
  }
  if (abort_reason) return abort_reason;

  if (mode == Mode::error_body)
    return format_concise_api_error(static_cast<uint16_t>(status), decode_utf8_response_bytes(body), texts.english);

  if (mode == Mode::json_body) {
    std::string content;
    if (extract_choice_content(decode_utf8_response_bytes(body), "message", content)) {
      // The whole answer goes through a gate of its own in one push. Text and headers may come
      // from push() or finish(), so the released parts are joined and a header from finish() is
      // preferred.
      StreamHeaderGate whole_gate(request.isAutoRole, report.needs_triage);
      HeaderGateOutput first = whole_gate.push(sanitize_llm_text(content));
      HeaderGateOutput last = whole_gate.finish();
      HeaderGateOutput headers;
      headers.role = last.role ? last.role : first.role;
      headers.triage = last.triage ? last.triage : first.triage;
      // A role named in the answer replaces the requested one, so an automatic choice of a media
      // role also goes without the appendix.
      const std::string role_id = headers.role ? headers.role->id : assembler.role_id();
      std::string text(prompt_text::trim_end(first.released + last.released));
      if (!is_generative_media_role(role_id))
        if (auto appendix = build_deep_protocol_appendix(request.thinkingMode, input_text, text)) text += *appendix;
      // The appendix is already part of the text here, which is why the later appendix step leaves
      // out JSON answers.
      assembler.emit_whole(std::move(text), headers);
    }
  } else {
    // A stream that closed without its done mark is wrapped up first, so that anything this yields
    // comes before the gate's finish().
    if (!stream_done) sse.end_of_body();
    assembler.emit(gate.finish());
  }
  // Checked again because the steps just above can add text after the last body callback made its
  // own check.
  if (assembler.overflowed()) return texts.output_too_large(output_cap);
  if (mode != Mode::json_body) {
    // The role is asked for only now, since the answer's header may have set it during the stream.
    if (!is_generative_media_role(assembler.role_id()))
      if (auto appendix = build_deep_protocol_appendix(request.thinkingMode, input_text, assembler.output()))
        assembler.emit_appendix(*appendix);
  }

  OptimizeStreamChunk final_chunk;
  final_chunk.done = true;
  // Set even when false, so the final chunk's JSON carries this key either way, unlike the
  // optional fields left unset.
  final_chunk.triageTriggered = report.needs_triage;
  // Runs after any appendix was emitted. With nothing missing the field stays unset and its key is
  // left out of the JSON.
  auto missing = prompt_preprocess::audit_hard_token_fidelity(report.must_keep, assembler.output());
  if (!missing.empty()) final_chunk.missingHardTokens = std::move(missing);
  // Calls sink directly rather than until_cancelled, so a stop requested after the transfer does
  // not hold back the done chunk.
  sink(std::move(final_chunk));
  return std::nullopt;
}

}  // namespace kivo::prompt_engine
