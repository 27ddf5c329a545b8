#pragma once
// Turns the model's answer (an event stream or one JSON body) into stream chunks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "prompt/choice_content.hpp"
#include "prompt/header_gate.hpp"
#include "prompt/optimize_request.hpp"
#include "prompt/utf8_stream.hpp"

namespace kivo::prompt_engine {

using ChunkSink = std::function<void(OptimizeStreamChunk)>;

// A hostile or broken server could otherwise make us buffer without end.
inline constexpr std::size_t kMaxSseLineBytes = 1024 * 1024;

// Sends one content chunk per gate output that carries anything, and keeps what was released.
// The model's text is bounded: once it would pass `max_output_bytes`, nothing more is sent and
// `overflowed` holds (a hostile endpoint could otherwise answer without end).
class AnswerAssembler {
 public:
  // `keep_output`: collect the released text (the audit and the deep appendix read it).
  AnswerAssembler(const ChunkSink& sink, std::string role_id, bool keep_output,
                  std::size_t max_output_bytes = SIZE_MAX)
      : sink_(sink), role_id_(std::move(role_id)), keep_output_(keep_output), max_output_bytes_(max_output_bytes) {}

  void emit(HeaderGateOutput out);
  // The JSON-body form: one chunk always, carrying the whole output.
  void emit_whole(std::string output, const HeaderGateOutput& headers);
  void emit_appendix(const std::string& appendix);

  const std::string& output() const { return output_; }
  std::string& output() { return output_; }
  const std::string& role_id() const { return role_id_; }
  bool overflowed() const { return overflowed_; }

 private:
  // Counts `released` against the bound; false (and overflowed from then on) past it.
  bool admit(std::size_t released);

  const ChunkSink& sink_;
  std::string role_id_;
  bool keep_output_;
  std::size_t max_output_bytes_;
  std::size_t released_bytes_ = 0;
  bool overflowed_ = false;
  std::string output_;
};

// Reads "data:" lines of an event stream, frame by frame.
class SseAnswerReader {
 public:
  enum class Status { reading, done, line_too_long };

  SseAnswerReader(StreamHeaderGate& gate, AnswerAssembler& assembler) : gate_(gate), assembler_(assembler) {}

  Status push_frame(std::string_view bytes);
  // The body ended without "[DONE]": flush what is left.
  Status end_of_body();

 private:
  // Returns true when the line's payload is "[DONE]".
  bool handle_line(std::string_view line);

  StreamHeaderGate& gate_;
  AnswerAssembler& assembler_;
  Utf8StreamDecoder decoder_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ already known to hold no line feed
};

}  // namespace kivo::prompt_engine
