// Traumerei: the rising F major phrase, its answer, the phrase again cut short and a cadence.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kPhrase = R"(
  C4:94! F4+F2:98 E4:84 F4:86 A4:88 C5:90! F5+A3:98 F5:88 E5:86 D5:86 C5:86 F5+Bb2:96 C5:84
  D5+Bb2:92 Bb4:84 A4:84 G4+C3:92 F4:82 G4:84 A4+F2:94 Bb4:86
)";
constexpr std::size_t kPhraseHead = 18;  // the phrase as far as its last return

constexpr std::string_view kAnswer = R"(
  C5+C3:96 C4:84 F4+A2:94 E4:84 F4:86 G4+Bb2:92 A4:86 Bb4:86 C5+A2:94 D5:86 F5+D3:96 E5:86 D5:86
  C5+A2:92 Bb4:84 D5+G2:94 C5:86 | A4+F2:92 G4:84 C4:82 F4+A2:92 E4:82 F4:84 A4+C3:94 C5:88
  F5+A3:98 E5:86 D5+Bb2:92 C5:86 G4+C3:94
)";

constexpr std::string_view kCadence = "G4+C3:90 A4:84 F4+F2:104";

}  // namespace

Score build_traumerei() {
  Score s;
  s.reserve(72);
  append_steps(s, kPhrase);
  append_steps(s, kAnswer);
  Score phrase;
  append_steps(phrase, kPhrase);
  s.insert(s.end(), phrase.begin(), phrase.begin() + kPhraseHead);
  append_steps(s, kCadence);
  return s;
}

}  // namespace kivo::score_sequencer::pieces
