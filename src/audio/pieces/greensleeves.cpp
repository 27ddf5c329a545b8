// Greensleeves: the verse, the refrain, a last line and the closing A minor chord.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kVerse = R"(
  A4:96! C5+A2:98 D5:86 E5+C3:96 F5:88! E5:86 D5+G2:94 B4:84 G4+G2:92 A4:84 B4:86 C5+A2:96 A4:84
  A4+F2:92 G#4:84 A4:86 B4+E2:94 G#4:84 E4:82 | A4:86 C5+A2:98 D5:86 E5+C3:96 F5:88 E5:86
  D5+G2:94 B4:84 G4+G2:92 A4:84 B4:86 C5+A2:94 B4:86 A4+F2:92 G#4:84 F#4+E2:90 G#4:84 A4+A2:98
)";

// Ends on G#4, the leading note of A minor, which resolves to the A4 that opens the last line.
constexpr std::string_view kRefrain = R"(
  G5+C3:100 G5:88! F#5:86 E5+C3:94 D5:86 B4+G2:94 G4:84 A4:84 B4+G2:92 C5:86 A4+A2:94 A4:84
  G#4:84 A4+F2:92 B4:86 G#4+E2:92 E4:82 | G5+C3:100 G5:88 F#5:86 E5+C3:94 D5:86 B4+G2:94 G4:84
  A4:84 B4+G2:92 C5:86 B4+E2:92 A4:84 G#4+E2:92 F#4:82 G#4+E2:92
)";

constexpr std::string_view kLastLine = "A4+F2:94 B4:86 C5+A2:94 B4:86 A4+D3:92 G#4:84 F#4+E2:92 E4:84 G#4:86";

}  // namespace

Score build_greensleeves() {
  Score s = from_sections(79, {kVerse, kRefrain, kLastLine});
  // The pitches are MIDI note numbers: 69 is A4, 45 is A2, 52 is E3 and 60 is C4, together A
  // minor. It must stay the last step, since it resolves the G#4 that ends kLastLine.
  push_step(s, {69, 45, 52, 60}, true, 1.10f);
  return s;
}

}  // namespace kivo::score_sequencer::pieces
