// Ode to Joy: the main phrase with its half and full cadences, the middle phrase (a second
// time an octave up), a fuller restatement and a coda on the closing chord.
#include <array>

#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

struct Note {
  std::uint8_t melody;
  std::uint8_t bass;   // 0: none
  std::uint8_t inner;  // filled in only where a variant asks for a third note
  float velocity;
};

// E E F G | G F E D | C C D E, then the three-step cadence.
constexpr std::array<Note, 12> kPhraseBody = {{
    {64, 48, 55, 1.00f}, {64, 0, 0, 0.86f}, {65, 0, 0, 0.88f}, {67, 43, 0, 0.94f},
    {67, 43, 55, 0.96f}, {65, 0, 0, 0.86f}, {64, 48, 0, 0.92f}, {62, 0, 0, 0.84f},
    {60, 45, 0, 0.92f}, {60, 0, 0, 0.84f}, {62, 43, 0, 0.90f}, {64, 0, 0, 0.88f},
}};
constexpr std::array<Note, 3> kHalfCadence = {{{64, 48, 0, 0.94f}, {62, 0, 0, 0.84f}, {62, 43, 0, 0.96f}}};
constexpr std::array<Note, 3> kFullCadence = {{{62, 43, 0, 0.92f}, {60, 0, 0, 0.84f}, {60, 48, 0, 1.00f}}};

// D D E C | D E F E C | D E F E D | C D G
constexpr std::array<Note, 17> kMiddle = {{
    {62, 43, 0, 0.94f}, {62, 0, 0, 0.84f}, {64, 48, 0, 0.92f}, {60, 0, 0, 0.84f},
    {62, 43, 0, 0.92f}, {64, 0, 0, 0.84f}, {65, 0, 0, 0.86f}, {64, 48, 0, 0.92f}, {60, 0, 0, 0.84f},
    {62, 43, 0, 0.92f}, {64, 0, 0, 0.84f}, {65, 0, 0, 0.86f}, {64, 48, 0, 0.92f}, {62, 0, 0, 0.84f},
    {60, 48, 0, 0.92f}, {62, 0, 0, 0.86f}, {55, 43, 0, 0.96f},
}};

void push_note(Score& s, const Note& n, int shift, bool with_inner) {
  const auto melody = static_cast<std::uint8_t>(n.melody + shift);
  if (n.bass == 0) {
    push_step(s, {melody}, false, n.velocity);
  } else if (with_inner && n.inner != 0) {
    push_step(s, {melody, n.bass, n.inner}, true, n.velocity + 0.04f);
  } else {
    push_step(s, {melody, n.bass}, true, n.velocity);
  }
}

// The main phrase; `full` picks the cadence, `fuller` adds the inner voice to steps 1 and 5.
void phrase(Score& s, bool full, bool fuller) {
  for (const Note& n : kPhraseBody) push_note(s, n, 0, fuller);
  for (const Note& n : full ? kFullCadence : kHalfCadence) push_note(s, n, 0, false);
}

void middle(Score& s, int shift) {
  for (const Note& n : kMiddle) push_note(s, n, shift, false);
}

}  // namespace

Score build_complete_ode_to_joy() {
  Score s;
  s.reserve(101);
  phrase(s, false, false);
  phrase(s, true, false);
  middle(s, 0);
  phrase(s, true, true);
  middle(s, 12);
  append_steps(s, R"(
    E5+C4+G4:104 E5:88 F5+A3:92 G5:92 G5+B3+D5:100 F5:86 E5+C4+G4:98 D5:86
    C5+A3+E4:98 C5:86 D5+G3:94 E5:88 D5+G3+B3:98 C5:86 C5+C3:100
  )");
  append_steps(s, "G4+E3:94 A4:86 B4+G3:94 C5:90 D5+G3:94 E5:92");
  push_step(s, {72, 48, 55, 64}, true, 1.12f);
  return s;
}

}  // namespace kivo::score_sequencer::pieces
