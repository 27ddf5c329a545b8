/*
 * Cuts streamed bytes into lines, takes the model's text out of each "data:" payload and runs it
 * through the header gate, whose output becomes chunks for the sink. Bytes pass from push_frame to
 * handle_line to emit, and end_of_body comes last, for a final line that had no line feed. An
 * answer that arrives as one body goes through emit_whole instead. Both routes add to one byte
 * count, so they share the same bound.
 */
#include "prompt/answer_stream.hpp"

#include "prompt/unicode_text.hpp"

namespace kivo::prompt_engine {

using prompt_text::starts_with;
using prompt_text::trim;

// The count never exceeds the maximum, so the subtraction cannot wrap, while adding first could.
// With a maximum of 10 and 8 counted, 2 more bytes pass but 3 are refused whole, and after that
// even 1 is refused.
bool AnswerAssembler::admit(std::size_t released) {
  if (!overflowed_ && released <= max_output_bytes_ - released_bytes_) {
    released_bytes_ += released;
    return true;
  }
  overflowed_ = true;
  return false;
}

void AnswerAssembler::emit(HeaderGateOutput out) {
  if (out.empty() || !admit(out.released.size())) return;
  OptimizeStreamChunk chunk;
  if (out.role) {
    // Copied first, because the next line moves the id away.
    role_id_ = out.role->id;
    chunk.matchedRoleId = std::move(out.role->id);
    chunk.matchedRoleTitle = std::move(out.role->title);
  }
  if (out.triage) {
    chunk.triageTriggered = true;
    chunk.triageIntent = std::move(out.triage->intent);
    chunk.triageAmbiguities = std::move(out.triage->ambiguities);
  }
  if (keep_output_) output_.append(out.released);
  chunk.delta = std::move(out.released);
  sink_(std::move(chunk));
}

void AnswerAssembler::emit_whole(std::string output, const HeaderGateOutput& headers) {
  if (!admit(output.size())) return;
  OptimizeStreamChunk chunk;
  if (headers.role) {
    role_id_ = headers.role->id;
    chunk.matchedRoleId = headers.role->id;
    chunk.matchedRoleTitle = headers.role->title;
  }
  if (headers.triage) {
    chunk.triageTriggered = true;
    chunk.triageIntent = headers.triage->intent;
    chunk.triageAmbiguities = headers.triage->ambiguities;
  }
  // Kept whatever keep_output_ says, and copied before the move below empties it.
  output_ = output;
  chunk.delta = std::move(output);
  sink_(std::move(chunk));
}

// Bypasses admit, so the appendix neither counts against the bound nor is stopped by it.
void AnswerAssembler::emit_appendix(const std::string& appendix) {
  output_.append(appendix);
  OptimizeStreamChunk chunk;
  chunk.delta = appendix;
  sink_(std::move(chunk));
}

bool SseAnswerReader::handle_line(std::string_view line) {
  line = trim(line);
  if (line.size() < 5 || !starts_with(line, "data:")) return false;
  const std::string_view payload = trim(line.substr(5));
  if (payload == "[DONE]") return true;
  std::string content;
  // A payload that is not valid JSON, or has no string content, is skipped and reading goes on.
  if (!extract_choice_content(payload, "delta", content)) return false;
  sanitize_llm_text_in_place(content);
  if (content.empty()) return false;
  assembler_.emit(gate_.push(std::move(content)));
  return false;
}

SseAnswerReader::Status SseAnswerReader::push_frame(std::string_view bytes) {
  decoder_.push_bytes(bytes, buffer_);
  std::size_t begin = 0;
  Status status = Status::reading;
  for (;;) {
    // Starts past the bytes earlier calls searched, so a long line arriving in small frames is not
    // searched again from its beginning.
    const std::size_t lf = buffer_.find('\n', std::max(begin, scanned_));
    if (lf == std::string::npos) break;
    if (lf - begin > kMaxSseLineBytes) {
      status = Status::line_too_long;
      break;
    }
    const bool done = handle_line(std::string_view(buffer_).substr(begin, lf - begin));
    begin = lf + 1;
    if (done) {
      status = Status::done;
      break;
    }
  }
  if (status != Status::reading) {
    buffer_.clear();
    scanned_ = 0;
    return status;
  }
  // What stays is the unfinished line, which holds no line feed and so counts as scanned.
  buffer_.erase(0, begin);
  scanned_ = buffer_.size();
  return buffer_.size() > kMaxSseLineBytes ? Status::line_too_long : Status::reading;
}

SseAnswerReader::Status SseAnswerReader::end_of_body() {
  decoder_.finish(buffer_);
  if (prompt_text::is_blank(buffer_)) return Status::done;
  std::string_view rest = buffer_;
  for (;;) {
    const std::size_t lf = rest.find('\n');
    handle_line(rest.substr(0, lf));  // a "[DONE]" here is merely skipped
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  buffer_.clear();
  return Status::done;
}

}  // namespace kivo::prompt_engine
