#pragma once
// Console output shared by the benchmark programs: the usual table, coloured only on a terminal,
// then one line per comparison giving a run's CPU time next to a peer run's or a fixed floor, and
// the ratio of the two.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kivo::bench {

inline benchmark::ConsoleReporter::OutputOptions console_options() {
  using R = benchmark::ConsoleReporter;
  return static_cast<R::OutputOptions>(R::OO_Tabular | (isatty(STDOUT_FILENO) ? R::OO_Color : R::OO_None));
}

struct Comparison {
  std::string run;    // a benchmark's reported name
  std::string peer;   // what it is set against: another run's name, or a label for floor_ns
  double floor_ns = 0;  // when above zero, the fixed floor instead of a peer run
};

class ComparisonReporter : public benchmark::ConsoleReporter {
 public:
  explicit ComparisonReporter(std::vector<Comparison> comparisons)
      : ConsoleReporter(console_options()), comparisons_(std::move(comparisons)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        ns_[r.benchmark_name()] = r.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& c : comparisons_) {
      const auto ours = ns_.find(c.run);
      const auto peer = ns_.find(c.peer);
      const double theirs = c.floor_ns > 0 ? c.floor_ns : (peer == ns_.end() ? 0.0 : peer->second);
      if (ours == ns_.end() || theirs <= 0) {
        std::printf("%s vs %s: no ratio (one side did not run)\n", c.run.c_str(), c.peer.c_str());
        continue;
      }
      std::printf("%-26s %10.1f ns | %-26s %10.1f ns | ratio %.4g\n", c.run.c_str(), ours->second, c.peer.c_str(),
                  theirs, ours->second / theirs);
    }
  }

 private:
  std::vector<Comparison> comparisons_;
  std::map<std::string, double> ns_;
};

// The body of main for a program that ends with comparisons.
inline int run_and_compare(int argc, char** argv, std::vector<Comparison> comparisons) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ComparisonReporter reporter(std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kivo::bench
