/*
 * Turns model output bytes into valid UTF-8, either piece by piece through Utf8StreamDecoder or
 * whole, and removes replacement characters from finished text. The decoder carries an unfinished
 * character in pending_ from one push_bytes call to the next, so finish must follow the last
 * piece.
 */
#include "prompt/utf8_stream.hpp"

#include "support/unicode.hpp"

namespace kivo::prompt_engine {

using support::kReplacementCharacter;
using support::Utf8Prefix;


void Utf8StreamDecoder::push_bytes(std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  std::string joined;
  std::string_view buf = bytes;
  if (!pending_.empty()) {
    // If a piece ends in E4 BD and the next starts with A0, joining them restores one character
    // instead of producing replacement marks.
    joined = pending_ + std::string(bytes);
    pending_.clear();
    buf = joined;
  }
  for (;;) {
    const Utf8Prefix p = support::valid_utf8_prefix(buf);
    out.append(buf.substr(0, p.valid));
    if (p.stop == Utf8Prefix::Stop::none) return;
    if (p.stop == Utf8Prefix::Stop::incomplete) {
      pending_.assign(buf.substr(p.valid));
      return;
    }
    out.append(kReplacementCharacter);
    buf.remove_prefix(p.valid + p.stop_len);
    if (buf.empty()) return;
  }
}

// A sequence still incomplete here can no longer be completed, so it is decoded lossily.
void Utf8StreamDecoder::finish(std::string& out) {
  if (pending_.empty()) return;
  append_utf8_lossy(pending_, out);
  pending_.clear();
}

std::string decode_utf8_response_bytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(bytes, out);
  return out;
}

// Also removes any U+FFFD that was genuinely in the text.
std::string sanitize_llm_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(kReplacementCharacter, start);
    if (at == std::string_view::npos) {
      out.append(text.substr(start));
      return out;
    }
    out.append(text.substr(start, at - start));
    start = at + kReplacementCharacter.size();
  }
}

void sanitize_llm_text_in_place(std::string& text) {
  if (text.find(kReplacementCharacter) != std::string::npos) text = sanitize_llm_text(text);
}

}  // namespace kivo::prompt_engine
