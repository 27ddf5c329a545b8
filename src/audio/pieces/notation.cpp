/*
 * Turns score text into steps. The text is split at white space and '|' into tokens; each is
 * parsed into notes, a velocity and an accent mark, and push_step appends the result to the score.
 * The parsers share one index, which each moves past what it has read.
 */
#include "audio/pieces/notation.hpp"

#include <cctype>
#include <vector>

namespace kivo::score_sequencer::pieces {
namespace {

// Velocities for tokens without ":vv". An unmarked chord gets kAccentChord and an unmarked single
// note kPlainSingle; the other two need '.' or '!'.
constexpr float kPlainSingle = 0.88f;
constexpr float kAccentSingle = 0.96f;
constexpr float kPlainChord = 0.94f;
constexpr float kAccentChord = 1.02f;

// Reads at most three digits, so the value stays within 999 and cannot overflow; a fourth digit is
// left over and makes the token fail.
bool parse_number(std::string_view s, std::size_t& i, int& value) {
  const std::size_t start = i;
  value = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - start < 3) value = value * 10 + (s[i++] - '0');
  return i > start;
}

bool parse_note(std::string_view s, std::size_t& i, int& midi) {
  if (i >= s.size()) return false;
  if (std::isdigit(static_cast<unsigned char>(s[i]))) return parse_number(s, i, midi) && midi <= 127;
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  const char letter = s[i];
  if (letter < 'A' || letter > 'G') return false;
  int pc = kSemitone[letter - 'A'];
  ++i;
  if (i < s.size() && s[i] == '#') ++pc, ++i;
  else if (i < s.size() && s[i] == 'b') --pc, ++i;
  int octave = 0;
  if (!parse_number(s, i, octave)) return false;
  // C4 gives 12 * 5 + 0 = 60. A sharp or flat may carry pc outside 0..11, which lands in the next
  // octave: B#3 is 48 + 12 = 60, the same key as C4.
  midi = 12 * (octave + 1) + pc;
  return midi >= 0 && midi <= 127;
}

// The step is pushed only after the whole token has parsed, so a bad token leaves `out` as it was.
bool parse_token(std::string_view tok, Score& out) {
  std::vector<std::uint8_t> notes;
  std::size_t i = 0;
  for (;;) {
    int midi = 0;
    if (!parse_note(tok, i, midi)) return false;
    notes.push_back(static_cast<std::uint8_t>(midi));
    if (i < tok.size() && tok[i] == '+') {
      ++i;
      continue;
    }
    break;
  }
  int velocity = -1;
  int mark = 0;  // +1 accent, -1 none, 0 by rule
  while (i < tok.size()) {
    if (tok[i] == ':') {
      ++i;
      if (!parse_number(tok, i, velocity)) return false;
    } else if (tok[i] == '!') {
      mark = 1, ++i;
    } else if (tok[i] == '.') {
      mark = -1, ++i;
    } else {
      return false;
    }
  }
  // Unmarked: a chord struck at 0.93 or louder is stressed, a single note is not.
  const bool accent = mark != 0 ? mark > 0 : notes.size() > 1 && (velocity < 0 || velocity >= 93);
  const float v = velocity >= 0 ? static_cast<float>(velocity) / 100.0f
                  : notes.size() > 1 ? (accent ? kAccentChord : kPlainChord)
                                     : (accent ? kAccentSingle : kPlainSingle);
  push_step(out, notes, accent, v);
  return true;
}

template <typename F>
bool for_each_token(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '|')) ++i;
    if (i >= text.size()) break;
    // '#' opens a comment only where a token would begin; inside one, as in "G#4", the scan below
    // takes it as a sharp.
    if (text[i] == '#') {  // comment to the end of the line
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '|') ++i;
    if (!f(text.substr(start, i - start))) return false;
  }
  return true;
}

}  // namespace

bool append_steps(Score& out, std::string_view text) {
  return for_each_token(text, [&](std::string_view tok) { return parse_token(tok, out); });
}

std::size_t count_tokens(std::string_view text) {
  std::size_t n = 0;
  // The comma expression yields true, so the walk goes on to the end; tokens are counted without
  // being parsed.
  for_each_token(text, [&](std::string_view) { return ++n, true; });
  return n;
}

Score from_sections(std::size_t steps, std::initializer_list<std::string_view> sections) {
  Score out;
  // `steps` only sizes the reservation; the text decides the real length.
  out.reserve(steps);
  for (std::string_view section : sections) append_steps(out, section);
  return out;
}

}  // namespace kivo::score_sequencer::pieces
