#pragma once
// Which of the gathered input candidates is the box the user works in: a score from where it came
// from, focus, caret, the user's click and its shape; the click and the origin break ties.
#include <cstdint>
#include <optional>
#include <vector>

#include "perch/ax_reader.hpp"
#include "perch/perch_records.hpp"
#include "perch/surface_target.hpp"

namespace kivo::window_perch {

enum class CandidateOrigin : std::uint8_t { Focused = 0, Click = 2, Pointer = 3, Subtree = 4 };

struct InputCandidateSignals {
  std::optional<InputBox> box;
  double window_width = 0;
  double window_height = 0;
  bool focused = false;
  std::uint8_t climbed_host = 0;
  bool click_present = false;
  bool click_inside = false;
  std::uint8_t caret = 0;
  CandidateOrigin origin = CandidateOrigin::Focused;
};

struct InputCandidate {
  AxElement element;
  ComposerSurface surface;
  bool ime_composing = false;
  InputCandidateSignals signals;
};

struct SelectedCandidate {
  AxElement element;
  ComposerSurface surface;
  bool ime_composing = false;
  std::uint8_t score = 0;
};

// The score of one candidate, absent when it is rejected.
std::optional<std::uint8_t> score_input_candidate(const InputCandidateSignals& signals);

std::optional<SelectedCandidate> select_best_input_candidate(std::vector<InputCandidate> candidates);

}  // namespace kivo::window_perch
