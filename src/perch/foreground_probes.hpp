#pragma once
// What the user is looking at in another application: the frontmost application and its window,
// whether a password field has focus, and whether the focused element is an editable text field
// (with its text and input-method state). Each answers an empty value instead of failing; the
// magic optimizer calls them under a permit of its own (run_magic_probe).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "perch/ax_reader.hpp"
#include "perch/observation_permit.hpp"
#include "perch/perch_records.hpp"
#include "platform/focused_field.hpp"

namespace kivo::window_perch {

using platform::FocusedEditableProbe;

// `readable`, when given, says whether another application's tree could be read at all (the
// accessibility bus answers and is on); it is set when another application is in front.
ForegroundTarget read_foreground_target(const AxReader& r, bool* readable = nullptr);
std::optional<ForegroundWindow> find_foreground_window(const AxReader& r, std::int32_t pid);
bool focused_secure_field(const AxReader& r, std::int32_t pid);
FocusedEditableProbe probe_focused_editable(const AxReader& r, const ForegroundTarget& foreground);

// How long the magic optimizer's reads may take in all: a hung application costs this, not the
// sum of every element's time-out.
inline constexpr std::chrono::milliseconds kMagicProbeBudget{1500};

// Runs the work under a permit that only its own deadline can void; absent when the deadline
// passed before the work came back.
template <class Work>
auto run_magic_probe(const support::Clock& clock, Work&& work,
                     std::chrono::milliseconds budget = kMagicProbeBudget) {
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  return ObservationPermit::issue(generation).probe(clock, clock.now() + budget, std::forward<Work>(work));
}

}  // namespace kivo::window_perch
