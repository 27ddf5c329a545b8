#pragma once
// Bytes from the network to text, without breaking characters split across frames.
#include <string>
#include <string_view>

#include "support/unicode.hpp"

namespace kivo::prompt_engine {

class Utf8StreamDecoder {
 public:
  Utf8StreamDecoder() { pending_.reserve(4); }
  // Appends the decodable text of `bytes` to `out`; an incomplete character at the end waits.
  void push_bytes(std::string_view bytes, std::string& out);
  // Flushes held-back bytes as U+FFFD.
  void finish(std::string& out);

 private:
  std::string pending_;
};

// Appends `bytes` with every invalid sequence replaced by U+FFFD.
using support::append_utf8_lossy;
// Drops a leading byte-order mark, then decodes lossily.
std::string decode_utf8_response_bytes(std::string_view bytes);
// Model text without U+FFFD.
std::string sanitize_llm_text(std::string_view text);
void sanitize_llm_text_in_place(std::string& text);

}  // namespace kivo::prompt_engine
