/*
 * Joins the three recipe groups into one list, built on first use and then kept, so the pointers
 * that lookup by exact name returns stay valid.
 */
#include "recipes.hpp"

namespace kivo::sounds {

const std::vector<Recipe>& all_recipes() {
  static const std::vector<Recipe> all = [] {
    std::vector<Recipe> v;
    for (auto&& group : {click_recipes(), cue_recipes(), instrument_recipes()}) {
      v.insert(v.end(), group.begin(), group.end());
    }
    return v;
  }();
  return all;
}

const Recipe* find_recipe(std::string_view name) {
  for (const auto& r : all_recipes()) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace kivo::sounds
