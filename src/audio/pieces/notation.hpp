#pragma once
// The scores are written as text, one token per step: notes joined by '+', melody first
// ("A4+A2", "69+45"), then optional ":vv" for the velocity in hundredths and '!' (accent) or
// '.' (no accent). Unmarked, a step with accompaniment struck at 0.93 or louder is an accent
// and a single note is not.
#include <string_view>

#include "audio/repertoire.hpp"

namespace kivo::score_sequencer::pieces {

// Appends the steps of `text`; returns false (appending nothing from the bad token on) when a
// token does not parse.
bool append_steps(Score& out, std::string_view text);
std::size_t count_tokens(std::string_view text);
// A piece made of sections in playing order (a repeated section is listed again).
Score from_sections(std::size_t steps, std::initializer_list<std::string_view> sections);

}  // namespace kivo::score_sequencer::pieces
