#pragma once
// One builder per piece; each returns the piece's steps in playing order.
#include "audio/repertoire.hpp"

namespace kivo::score_sequencer::pieces {

Score build_complete_fur_elise();
Score build_turkish_march();
Score build_minuet_in_g();
Score build_spring_vivaldi();
Score build_la_campanella();
Score build_complete_moonlight_sonata();
Score build_clair_de_lune();
Score build_chopin_nocturne();
Score build_gymnopedie_no1();
Score build_traumerei();
Score build_canon_in_d();
Score build_swan_lake();
Score build_liebestraum();
Score build_greensleeves();
Score build_complete_ode_to_joy();
Score build_hungarian_dance_5();
Score build_twinkle_variations();

}  // namespace kivo::score_sequencer::pieces
