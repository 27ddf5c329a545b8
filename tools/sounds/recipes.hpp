#pragma once
// Every clip the program plays: its file name, its length, and how it is made.
#include <functional>
#include <string_view>
#include <vector>

#include "dsp.hpp"

namespace kivo::sounds {

struct Recipe {
  std::string_view name;  // file name without ".wav"
  int ms = 0;
  std::function<Signal(int samples)> make;
};

std::vector<Recipe> click_recipes();       // typing clicks, accent clicks, chime tick
std::vector<Recipe> cue_recipes();         // the eleven interaction cues
std::vector<Recipe> instrument_recipes();  // piano and music-box root notes
// All of them, in the order the audio banks load them.
const std::vector<Recipe>& all_recipes();
const Recipe* find_recipe(std::string_view name);

}  // namespace kivo::sounds
