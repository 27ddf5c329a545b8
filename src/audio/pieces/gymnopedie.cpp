// Gymnopedie No. 1: the slow melody over the swaying G and D major sevenths, then a quiet
// closing passage.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

// Closing passage: melody note, optional second note, velocity; a step is stressed exactly
// when it has the second note.
struct ClosingNote {
  std::uint8_t melody;
  std::uint8_t second;  // 0: none
  float velocity;
};

constexpr ClosingNote kClosing[] = {
    {78, 50, 0.96f}, {76, 0, 0.86f}, {74, 0, 0.84f}, {73, 57, 0.92f}, {71, 0, 0.84f}, {73, 0, 0.84f},
    {74, 55, 0.92f}, {69, 0, 0.82f}, {66, 0, 0.80f}, {64, 0, 0.80f}, {66, 50, 0.90f}, {62, 50, 1.00f},
};

}  // namespace

Score build_gymnopedie_no1() {
  Score s;
  s.reserve(73);
  append_steps(s, R"(
    F#5+G2:98 A5:88 G5+D2:92 F#5:86 C#5+G2:90 B4:84 C#5+D2:90 D5:86 A4+G2:90 F#4:82
    E4+D2:90 E4:80 | F#4+G2:88 G4:82 A4+D2:88 B4:84 C#5+G2:90 D5:86 E5+D2:92 C#5:84
    F#5+G2:96 A5:88 G5+D2:92 F#5:86 C#5+G2:90 B4:84 C#5+D2:90 D5:86 A4+G2:90 F#4:82
    C#5+D2:92 B4:84 | F#4+E2:88 E4:80 F#4+A2:88 B3:78 | F#4+E2:88 E4:80 F#4+A2:88 B3:78
    D5+B2:94 E5:86 F#5+E2:94 G5:86 A5+A2:96 B5+D3:100 A5:90 B5+G2:94 A5:88
    F#5+D2:92 E5:84 D5+G2:90 C#5:84 B4+D2:88 A4:82 F#4+G2:88 E4:80 D4+D2:86
    F#4+G2:88 G4:82 A4+D2:88
  )");
  for (const ClosingNote& c : kClosing) {
    if (c.second != 0)
      push_step(s, {c.melody, c.second}, true, c.velocity);
    else
      push_step(s, {c.melody}, false, c.velocity);
  }
  return s;
}

}  // namespace kivo::score_sequencer::pieces
