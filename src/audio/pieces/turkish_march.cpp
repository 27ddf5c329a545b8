// Rondo alla turca: the A minor refrain with its two endings and the A major march.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kRefrain = R"(
  B4:96! A4:86 G#4:86 A4:88 | C5+A3:100 D5:86 C5:86 B4:86 C5:88 | E5+C4:100 F5:88 E5:86 D#5:86 E5:88
  B5:92! A5:88 G#5:86 A5:88 B5:90 A5:88 G#5:86 A5:88 | C6+A4:104 A5+E4:94. C6+A4:104
)";
constexpr std::string_view kHalfClose = "B5+E4:100 A5:88 G#5:88 A5:90 E5+C4:96 F5+D4:96 D5+B3:94 C5+A3:96 B4+E3:98";
constexpr std::string_view kFullClose = "E5+C4:96. F5+D4:96 D5+B3:94 C5+A3:96 B4+E3:98 A4+A2:104 A3:84";

// The march in A major with its rolled chords.
constexpr std::string_view kMarch = R"(
  C#5+A3:104 D5:88 E5+C#4:100 E5:90 F#5+D4:100 E5:90 D5+B3:96 C#5+A3:98
  B4+E3:98 A4:86 B4+E3:96 C#5+A3:98 C#5:88 D5+B3:96 C#5:88 B4+G#3:98
  C#5+A3:104 D5:88 E5+C#4:100 E5:90 F#5+D4:100 E5:90 D5+B3:96 C#5+A3:98
  B4+E3:98 C#5:88 D5+B3:96 B4+G#3:98 A4+E3:96 C#5:90 B4+E3:98 A4+A2:108
)";

}  // namespace

Score build_turkish_march() {
  return from_sections(98, {kRefrain, kHalfClose, kRefrain, kFullClose, kMarch});
}

}  // namespace kivo::score_sequencer::pieces
