// La campanella: the bell leaping across the octave, the running middle part and the close.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kBell = R"(
  B4+E3:102 B5:90! B4:86 B5:90 A5:88 G5:88 | F#5+B3:96 B5:88 F#5:86 B5:88 E5+G3:94 B5:88
  D#5+B3:96 B5:88 | E5+E3:100 B4:86
)";

constexpr std::string_view kMiddle = R"(
  G5+E3:98 B5:90 G5:88 B5:90 A5+C4:96 C6:92 A5+E4:92 C6:92 | B5+D#4:98 A5:88 G5+E4:94 F#5:88
  E5+G3:96 G5:88 B5:90 E5:88 | D#5+B2:98 F#5:88 A5+D#4:94 B5:90 C6+E4:98 B5:88 A5+C4:94
  G5:88 F#5+B3:94 E5:86 D#5+B2:96
)";

constexpr std::string_view kClose = R"(
  E5+E3:100 G5:90 B5+G3:96 E5:88 G5+B3:94 B5:92 E5+E3:98 B4:86 G5+B3:94 B5:92
  A5+C4:96 F#5:88 D#5+B3:96 B5:90 G5+E3:96 E5:88 B5+G3:100 E5+E3:110
)";

}  // namespace

Score build_la_campanella() {
  return from_sections(77, {kBell, kMiddle, kBell, kClose});
}

}  // namespace kivo::score_sequencer::pieces
