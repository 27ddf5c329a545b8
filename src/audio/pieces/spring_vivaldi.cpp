// Spring, first movement: the ritornello in E major around the birdsong and the storm.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kRitornello = R"(
  E5+E3:104 G#5:92 G#5:90 G#5+E4:96 F#5:88 E5:88 | B5+G#3:100 B5:90! A5:88 G#5:88
  G#5+E3:98 G#5:90 G#5+E4:94 F#5:88 E5:88 | B5+G#3:100 B5:90 A5:88 G#5:88
  A5+F#3:96 G#5:88 A5+D#4:94 B5:92 A5+B3:94 G#5:88
)";

// Birdsong: trills and answering calls high above a held E.
constexpr std::string_view kBirdsong = R"(
  G#5+E4:96 A5:88 G#5:86 A5:88 G#5+E4:94 A5:88 G#5:86 E5:86 | E5+B3:96 F#5:88 E5+B3:92 F#5:88
  G#5+E4:96 A5:88 G#5+E4:92 F#5:86 | E5+G#3:96 D#5:86 E5+B3:92 F#5:88 G#5+E4:94 F#5:86 B4+E3:96
)";

constexpr std::string_view kClose = "E5+E3:100 G#5:92 G#5+B3:94 F#5:88 E5+G#3:94 B5:94 A5+C#4:94 G#5:90 F#5+B3:94 E5:90 B4+E3:96 E5+E3:108";

}  // namespace

Score build_spring_vivaldi() {
  return from_sections(85, {kRitornello, kBirdsong, kRitornello, kClose});
}

}  // namespace kivo::score_sequencer::pieces
