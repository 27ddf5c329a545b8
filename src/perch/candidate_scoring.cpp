/*
 * Scores each candidate by adding and subtracting fixed weights, drops those below 45, and picks
 * one winner in a single pass. A click that landed inside a sufficiently scored candidate outranks
 * the score itself; otherwise score, then origin, then input order decide.
 */
#include "perch/candidate_scoring.hpp"

#include <algorithm>
#include <cmath>

namespace kivo::window_perch {
namespace {

int unfocused_base(CandidateOrigin origin) {
  switch (origin) {
    case CandidateOrigin::Focused: return 50;
    case CandidateOrigin::Click:
    case CandidateOrigin::Pointer: return 32;
    case CandidateOrigin::Subtree: return 38;
  }
  return 0;
}

// Separate from the base scores: at equal scores a click (6) wins over focus (5).
int tie_rank(CandidateOrigin origin) {
  switch (origin) {
    case CandidateOrigin::Focused: return 5;
    case CandidateOrigin::Click: return 6;
    case CandidateOrigin::Pointer: return 2;
    case CandidateOrigin::Subtree: return 1;
  }
  return 0;
}

int caret_bonus(std::uint8_t caret) { return caret >= 3 ? 25 : caret >= 1 ? 10 : 0; }

struct Scored {
  std::size_t index;
  std::uint8_t score;
  CandidateOrigin origin;
  bool click_strong;
};

bool beats(const Scored& k, const Scored& b) {
  return k.score > b.score || (k.score == b.score && tie_rank(k.origin) > tie_rank(b.origin));
}

}  // namespace

std::optional<std::uint8_t> score_input_candidate(const InputCandidateSignals& s) {
  if (!s.box) return std::nullopt;
  const double w = s.box->right - s.box->left;
  const double h = s.box->bottom - s.box->top;
  if (!std::isfinite(w) || !std::isfinite(h) || h < 14 || w < 36) return std::nullopt;
  // The focused flag replaces the base of whatever origin; a Focused origin without the flag
  // starts at 50, not 64.
  int score = s.focused ? 64 : unfocused_base(s.origin);
  score += caret_bonus(s.caret);
  if (s.click_present) {
    if (s.click_inside)
      score += s.origin == CandidateOrigin::Click ? 32 : 24;
    else
      score -= 18;
  }
  score += 8 * s.climbed_host;
  if (h >= 18 && h <= 440 && w >= 96) score += 8;
  // Holds back boxes that nearly fill the window and show no caret: a focused one 600 high in a
  // window of the same size gets 64 - 35 = 29 and is rejected.
  if (w >= 0.92 * s.window_width && s.window_width > 200 && s.window_height > 200 && s.caret == 0 &&
      h >= 0.82 * s.window_height)
    score -= 35;
  // A pointer candidate of ordinary shape has 32 + 8 = 40 and fails; caret 1 lifts it to 50. The
  // clamp keeps high sums, such as 129, at 100.
  if (score < 45) return std::nullopt;
  return static_cast<std::uint8_t>(std::clamp(score, 0, 100));
}

std::optional<SelectedCandidate> select_best_input_candidate(std::vector<InputCandidate> candidates) {
  std::vector<Scored> accepted;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& s = candidates[i].signals;
    if (auto score = score_input_candidate(s))
      accepted.push_back({i, *score, s.origin, s.click_inside && *score >= 54});
  }
  if (accepted.empty()) return std::nullopt;
  const bool click_mode = std::any_of(accepted.begin(), accepted.end(), [&](const Scored& a) {
    return candidates[a.index].signals.click_present && a.click_strong;
  });
  Scored best = accepted.front();
  for (std::size_t i = 1; i < accepted.size(); ++i) {
    const Scored& k = accepted[i];
    // In click mode a strong candidate displaces a weak one whatever their scores; only equals are
    // compared by beats, where a full tie keeps the earlier one.
    if (click_mode && k.click_strong != best.click_strong) {
      if (k.click_strong) best = k;
      continue;
    }
    if (beats(k, best)) best = k;
  }
  InputCandidate& winner = candidates[best.index];
  return SelectedCandidate{std::move(winner.element), winner.surface, winner.ime_composing, best.score};
}

}  // namespace kivo::window_perch
