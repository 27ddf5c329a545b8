// Nocturne in E flat, Op. 9 No. 2: the cantilena, its ornamented second strain, the
// cantilena again and the coda.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {
namespace {

constexpr std::string_view kCantilena = R"(
  Bb4:96! G5+Eb3:100 F5:88 G5:90 F5:86 Eb5+Bb3:94 Bb4:84 | G5+Eb3:98 C5:84 C6+Ab3:100 G5:88 Bb5:90! Ab5:88
  G5+Eb3:98 F5:86 G5+Bb3:92 D5:84
)";

constexpr std::string_view kSecondStrain = R"(
  Eb5+Eb3:98 C5:84 Bb4+Bb2:94 C6+Eb4:92 Bb5:88 Ab5+Eb3:96 G5+Bb3:86 F5:86 Ab5+Bb3:92 C5:82
  D5+Bb2:94 Eb5+G3:86 | Bb4:84 G5+Eb3:98 F5:88 G5:88 F5+Bb3:92 Eb5:86 Bb4:84 G5+Eb3:96
  C5:84 C6+Ab3:100 G5:88 Bb5+C4:94 Ab5:88 G5+Bb3:96 F5:86 G5+Bb2:92 D5:84 Eb5+Eb3:100
)";

constexpr std::string_view kCoda = R"(
  Bb5+Eb3:98 G5:88 C6+Eb4:94 Bb5:90 Ab5+Ab3:96 Bb5:88 Ab5:86 G5+Bb3:94 F5:86 Eb5+Bb2:94 D5:84
  Eb5+G3:94 Bb4:84 G4+Eb3:92 Eb5+Eb3:108
)";

}  // namespace

Score build_chopin_nocturne() {
  return from_sections(79, {kCantilena, kSecondStrain, kCantilena, kCoda});
}

}  // namespace kivo::score_sequencer::pieces
