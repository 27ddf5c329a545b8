#include "prompt/utf8_stream.hpp"

#include <cstdint>

namespace kivo::prompt_engine {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

enum class Tail { none, invalid, incomplete };

struct Scan {
  std::size_t valid = 0;      // length of the valid prefix
  Tail tail = Tail::none;
  std::size_t tail_len = 0;   // bytes of the invalid sequence (maximal subpart)
};

// Finds the valid UTF-8 prefix and describes what stops it.
Scan scan_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      __builtin_memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return {i, Tail::invalid, 1};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
      if (i + k >= n) return {i, Tail::incomplete, n - i};
      const uint8_t c = p[i + k];
      const uint8_t l = k == 1 ? lo : 0x80;
      const uint8_t h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) return {i, Tail::invalid, k};
    }
    i += need + 1;
  }
  return {n, Tail::none, 0};
}

}  // namespace

void append_utf8_lossy(std::string_view bytes, std::string& out) {
  while (!bytes.empty()) {
    const Scan s = scan_utf8(bytes);
    out.append(bytes.substr(0, s.valid));
    if (s.tail == Tail::none) return;
    out.append(kReplacement);
    const std::size_t skip = s.tail == Tail::incomplete ? bytes.size() - s.valid : s.tail_len;
    bytes.remove_prefix(s.valid + skip);
  }
}

void Utf8StreamDecoder::push_bytes(std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  std::string joined;
  std::string_view buf = bytes;
  if (!pending_.empty()) {
    joined = pending_ + std::string(bytes);
    pending_.clear();
    buf = joined;
  }
  for (;;) {
    const Scan s = scan_utf8(buf);
    out.append(buf.substr(0, s.valid));
    if (s.tail == Tail::none) return;
    if (s.tail == Tail::incomplete) {
      pending_.assign(buf.substr(s.valid));
      return;
    }
    out.append(kReplacement);
    buf.remove_prefix(s.valid + s.tail_len);
    if (buf.empty()) return;
  }
}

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

std::string sanitize_llm_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(kReplacement, start);
    if (at == std::string_view::npos) {
      out.append(text.substr(start));
      return out;
    }
    out.append(text.substr(start, at - start));
    start = at + kReplacement.size();
  }
}

void sanitize_llm_text_in_place(std::string& text) {
  if (text.find(kReplacement) != std::string::npos) text = sanitize_llm_text(text);
}

}  // namespace kivo::prompt_engine
