/*
 * Checks, decodes, repairs and transforms UTF-8 text. Two decoders serve it: sequence_at, which
 * also reports why and over how many bytes a sequence fails, carries the prefix check and the
 * lossy functions, while ICU's U8_NEXT carries validation, trimming, counting and truncation. Both
 * work from a byte index that moves forward on ill-formed input too, which is what makes the loops
 * end. Case mapping and normalization go through ICU's UTF-16 strings and back. The trimming and
 * truncating functions return views into the caller's text, so that text must outlive them.
 */
#include "support/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace kivo::support {
namespace {

// Decodes the code point at i; returns a negative value for an invalid sequence and advances i.
UChar32 next_code_point(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  // U8_NEXT reads the first byte without a bounds check, so callers make sure that i is below
  // s.size().
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(pos);
  return c;
}

// Length of the sequence at s[i] and whether it is a whole character; an ill-formed one reports
// its maximal subpart.
struct Sequence {
  std::size_t len;
  Utf8Prefix::Stop stop;
};

// Requires i < s.size(). The reported length is at least 1, so a caller that adds it to its index
// always moves on.
Sequence sequence_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {1, Utf8Prefix::Stop::none};
  std::size_t need;
  // These bounds apply to the second byte alone; later ones may be anything from 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // Stray continuation bytes, C0 and C1 (which could only begin overlong forms) and F5 upwards
    // can start no character.
    return {1, Utf8Prefix::Stop::invalid};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {s.size() - i, Utf8Prefix::Stop::incomplete};
    const auto c = static_cast<unsigned char>(s[i + k]);
    // The offending byte is left out of the length, so it is examined afresh: in E2 82 41 the bad
    // part is 2 bytes long and the 'A' survives.
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return {k, Utf8Prefix::Stop::invalid};
  }
  return {need + 1, Utf8Prefix::Stop::none};
}

}  // namespace

Utf8Prefix valid_utf8_prefix(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time: most text fed through here is mostly ASCII.
    while (i + 8 <= n) {
      std::uint64_t word;
      // memcpy is used because s.data() + i may not be aligned for a 64-bit read.
      std::memcpy(&word, s.data() + i, 8);
      // The mask picks the top bit of each byte; if one is set, the word is left to sequence_at.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    // The fast loop can end exactly at n, where sequence_at would have no byte to read.
    if (i >= n) break;
    const Sequence seq = sequence_at(s, i);
    // For "ab" followed by E2 82 this returns 2 valid bytes, incomplete, with a stop length of 2.
    if (seq.stop != Utf8Prefix::Stop::none) return {i, seq.stop, seq.len};
    i += seq.len;
  }
  return {n, Utf8Prefix::Stop::none, 0};
}

char32_t next_code_point_lossy(std::string_view s, std::size_t& i) {
  const Sequence seq = sequence_at(s, i);
  const std::size_t at = i;
  i += seq.len;
  if (seq.stop != Utf8Prefix::Stop::none) return U'\uFFFD';
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[at + k])); };
  switch (seq.len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    // The euro sign E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC. No range check is needed here,
    // as sequence_at has already ruled out overlong forms and surrogates.
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

std::u32string decode_utf8_lossy(std::string_view s) {
  std::u32string out;
  // Each code point uses up at least one byte, so the byte count is an upper bound.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point_lossy(s, i));
  return out;
}

// The value is not checked, so the caller must pass a code point up to U+10FFFF that is no
// surrogate. U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf8_lossy(std::string_view bytes, std::string& out) {
  while (!bytes.empty()) {
    const Utf8Prefix p = valid_utf8_prefix(bytes);
    out.append(bytes.substr(0, p.valid));
    if (p.stop == Utf8Prefix::Stop::none) return;
    out.append(kReplacementCharacter);
    // stop_len is at least 1 whenever the prefix stops early, so each round shortens the input. A
    // character cut off at the end also gets one replacement.
    bytes.remove_prefix(p.valid + p.stop_len);
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(bytes, out);
  return out;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size())
    if (next_code_point(s, i) < 0) return false;
  return true;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t i = start;
    UChar32 c = next_code_point(s, i);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    start = i;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the previous code point.
    std::size_t j = end - 1;
    while (j > start && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
    std::size_t k = j;
    UChar32 c = next_code_point(s, k);
    // The decoded character must end exactly at end. In a space followed by a stray 0x80, stepping
    // back lands on the space, but k is 1 and end is 2, so the stray byte is kept and trimming
    // stops.
    if (c < 0 || k != end || !is_white_space(static_cast<char32_t>(c))) break;
    end = j;
  }
  return s.substr(start, end - start);
}

std::string fold_case(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // Full folding can change the length: "ß" becomes "ss". Ill-formed input comes out with U+FFFD
  // in it, put there by fromUTF8.
  u.foldCase();
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string lower_case(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result the same everywhere; under Turkish rules "I" would become a
  // dotless "ı".
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_nfc(std::string_view s) {
  // This check must come before fromUTF8, which would replace the ill-formed bytes. ICU failures
  // further down also return the input as it was.
  if (!is_valid_utf8(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString n = nfc->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string out;
  n.toUTF8String(out);
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Code points are counted, not visible characters: "é" written as 'e' plus a combining accent
  // counts 2.
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

std::string_view truncate_chars(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < max_chars; ++n) next_code_point(s, i);
  // i rests on a code point boundary: "aé" cut to 1 gives "a", and a limit beyond the text's
  // length gives all of it.
  return s.substr(0, i);
}

}  // namespace kivo::support
