// Bagatelle in A minor: the rondo theme with its two endings, the F major and D minor episodes
// and the arpeggio passage with the chromatic fall.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

// The eighteen steps the two endings share: the turn, then the A minor and E major arpeggios.
constexpr std::string_view kTheme = R"(
  E5:94! D#5:88 E5:94 D#5:88 E5:96 B4:90 D5:94 C5:90
  A4+A2:104 E3:84 A3:86 C4:88 E4:90 A4:92
  B4+E2:100 E3:84 G#3:86 E4:88
)";
constexpr std::string_view kFirstEnding = "G#4:90 B4:92 C5+A2:100 E3:84 A3:86 E4:88";
constexpr std::string_view kSecondEnding = "C5:92 B4:90 A4+A2:98";

// The F major episode, closing on the trill-like return.
constexpr std::string_view kEpisodeB = R"(
  B4:86 C5:88 D5:90 E5+C3+G3:102 G4:86 F5:94 E5:90 D5+G2+F3:100 F4:86 E5:92 D5:88
  C5+A2:98 E4:86 D5:90 C5:88 B4+E2:96 E4:86 E5:90 E4:86 E5:90
)";

// The D minor episode over the pedal A.
constexpr std::string_view kEpisodeC = R"(
  D5+A2+F4:104 D5:90 D5:88 C#5+A2+E4:102 C#5:88 C#5:86 D5+A2+F4:104 D5:90 D5:88
  E5+A2+G4:106 E5:92 E5:90 F5+A2+A4:108 F5:94 F5:92 E5+A2+G4:104 D5:90 C#5:88
  D5+A2+F4:102 A4:86 Bb4:88 A4+A2+F4:100 G4:86 F4:86 E4+A2+C#4:98 F4:86 G4:88
  A4+A2+F4:100 Bb4:90 C5:92 D5+A2+F4:104 E5:94 F5:96 G#4:86 A4:86 B4:88 C5:90 D5:90 D#5:90
)";

// Rising A minor arpeggios and the chromatic fall back to the theme.
constexpr std::string_view kEpisodeD = R"(
  A3+A2+E3:100 C4:86 E4:88 A4:90 C5:92 E5:94 D5:90 C5:88 B4:86
  A4+A2+E3:104 C5:90 E5:92 A5:96 C6:100 B5:94 A5:92 G#5:90
  A5+A3+E4:102 G#5:90 G5:90 F#5:88 F5:88 E5:88 D#5:86 D5:86 C#5:86
  C5+A3+E4:96 B4:84 Bb4:84 A4:84 G#4:82 G4:82 F#4:80 F4:80 E4:80 D#4:78
)";

}  // namespace

Score build_complete_fur_elise() {
  Score s;
  s.reserve(252);
  const auto a = [&] { append_steps(s, kTheme), append_steps(s, kFirstEnding); };
  const auto a2 = [&] { append_steps(s, kTheme), append_steps(s, kSecondEnding); };
  a(), a2();
  append_steps(s, kEpisodeB);
  a2();
  append_steps(s, kEpisodeC);
  a(), a2();
  append_steps(s, kEpisodeD);
  a(), a2();
  push_step(s, {69, 45, 52, 57}, true, 1.08f);
  return s;
}

}  // namespace kivo::score_sequencer::pieces
