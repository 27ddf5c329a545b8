// Clair de lune: the falling thirds of the opening in D flat, the rising middle and the
// return, in one pass.
#include "audio/pieces/notation.hpp"
#include "audio/pieces/pieces.hpp"

namespace kivo::score_sequencer::pieces {

Score build_clair_de_lune() {
  return from_sections(72, {R"(
    Ab5+F5:98 F5:84 Eb5+C5:92 F5:84 Eb5+Db5:90 Db5:84 | Eb5+C5:92 Db5:84 C5+Ab4:90 Db5:84 C5+Bb4:88 Bb4:82
    C5+Ab4:90 Bb4:82 Ab4+F4:90 Bb4:82 Ab4+Gb4:88 Gb4:80 | Ab4+F4:88 Gb4:80 F4+Db4:88 Gb4:80 F4+Eb4:86 Eb4:78
    F4+Db4:94 Ab4:84 Db5+Ab4:94 F5:86 | Ab5+Db5:98 F5:86 Db5+Ab4:92 Ab4:84
    Bb4+Gb4:94 Db5:86 Gb5+Db5:96 Bb5:90 | Ab5+Eb5:96 Gb5:86 Eb5+C5:92 C5:84
    F5+Db5:98 Ab5:88 C6+Ab5:102 Bb5:92 | Bb5+F5:96 Ab5:88 F5+Db5:92 Eb5:84
    Db5+Bb4:94 F5:86 Bb5+F5:98 Ab5:88 | Gb5+Eb5:94 F5:86 Eb5+C5:92 Db5:84
    Ab5+F5:98 F5:84 Eb5+C5:92 F5:84 Eb5+Db5:90 Db5:84 | Eb5+C5:92 Db5:84 C5+Ab4:90 Db5:84
    C5+Bb4:88 Bb4:82 Ab4+F4:90 F4+Db4:86 Db5:88 Ab5+Db5:104
  )"});
}

}  // namespace kivo::score_sequencer::pieces
