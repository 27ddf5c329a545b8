// Moonlight sonata, first movement: the triplet bar alone, then the melody above the triplets
// in one pass to the low closing chord. Chords carry the melody note on top of bass and
// triplet; the single steps are the rest of the triplets.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kOpening = "G#3+C#3:92! C#4:84 E4:84 G#3:82 C#4:84 E4:84";

constexpr std::string_view kBody = R"(
  G#4+C#3+G#3:104 C#4:84 E4:84 G#4:90 G#4+C#3+G#3:98. A4:88!
  G#4+F#2+C#4:98 C#4:84 F#4+F#2+A3:94 D4:82 | F#4+G#2+B#3:96 B#3:84 G#4+G#2+D#4:98 E4:84
  G#4+C#3+E4:100 C#4:84 G#4+C#3:94. E4:84 | A4+A2+E4:100 C#4:84 A4+A2:94. E4:84
  B4+B2+D#4:100 F#4:86 A4+B2+D#4:96 F#4:84 | G#4+E3+B3:98 E4:84 F#4+E3+A3:94. D#4:82
  E4+E3+G#3:96 B3:82 E4:84 | E4+E2+B3:94 G#3:82 B3:82 | G4+E2+E3:98 B3:84 G4:86
  B4+B2+F#4:98 F#4:84 | C5+C3+A4:100 A4:84 B4+F#2+F#4:96 F#4:84
  E5+E2+B4:104 B4:86 D#5+B2+A4:100 A4:84 | C#5+C#3+G#4:98 E4:84 B4+G#2+E4:96 D#4:82
  A4+F#2+C#4:96 C#4:82 G#4+G#2+B#3:96. D#4:82 | G#4+C#3+E4:94 C#4:82 E4:82
  E4+C#3+G#3:92 C#4:82 D#4+G#2+B#3:92 B#3+G#2:88 C#4+C#3:92. G#3:80 C#4+C#2:92 | C#4+G#2:90. E3:80 C#4+C#2:96
)";

}  // namespace

Score build_complete_moonlight_sonata() {
  Score s = from_sections(77, {kOpening, kBody});
  push_step(s, {61, 37, 49, 56}, true, 1.10f);
  return s;
}

}  // namespace kivo::score_sequencer::pieces
