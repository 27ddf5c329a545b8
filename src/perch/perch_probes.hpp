#pragma once
// Everything that reads other applications for perching and the magic optimizer, built once per
// program over its platform: the detector the observation rules call, the foreground and focus
// probes, the switch that asks a Chromium-based application for its tree, and the geometry
// observer. The cached composer they share lives here.
#include <cstdint>

#include "perch/ax_observer.hpp"
#include "perch/cached_composer.hpp"
#include "perch/composer_tests.hpp"
#include "perch/foreground_probes.hpp"
#include "perch/perch_detection.hpp"
#include "platform/platform.hpp"

namespace kivo::window_perch {

class PerchProbes {
 public:
  explicit PerchProbes(const platform::Platform& platform);
  PerchProbes(const PerchProbes&) = delete;
  PerchProbes& operator=(const PerchProbes&) = delete;

  PerchDetector& detector() { return detector_; }
  AxGeometryObserver& observer() { return observer_; }

  // Each reads under the calling thread's permit (none: unbounded; the magic optimizer wraps its
  // calls in run_magic_probe).
  ForegroundTarget read_foreground(bool* readable = nullptr) const { return read_foreground_target(reader_, readable); }
  FocusedEditableProbe probe_focused_editable(const ForegroundTarget& foreground) const {
    return window_perch::probe_focused_editable(reader_, foreground);
  }
  bool focused_secure_field(std::int32_t pid) const { return window_perch::focused_secure_field(reader_, pid); }
  // For a newly frontmost process.
  void expose_tree_of(std::int32_t pid) const { set_electron_ax_manual_flags(reader_, pid); }
  bool pet_unoccluded_at(double x, double y) const;

 private:
  ProbeServices services_;
  AxReader reader_;
  PerchAxState state_;
  AxPerchDetector detector_;
  AxGeometryObserver observer_;
};

}  // namespace kivo::window_perch
