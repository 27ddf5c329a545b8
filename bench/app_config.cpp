// Asset lookup: decompression throughput of the linked asset table, side by side with the
// `brotli` command-line tool decoding the very same streams, and the ratio of the two.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app_config/asset_serve.hpp"
#include "app_config/embedded/embedded_assets.hpp"
#include "comparison_report.hpp"
#include "packer.hpp"

// Handed to posix_spawnp so that the tool runs with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kivo::app_config::AssetTable;

// A stand-in when this build has no web output or art yet: script-like text and incompressible
// sheets in about the real proportions.
struct Synthetic {
  // Declared before the table that is opened over it, so it is destroyed after the table.
  std::string blob;
  AssetTable table;
  Synthetic() {
    std::vector<std::pair<std::string, std::string>> files;
    std::string js;
    // Adds numbered functions until the text reaches 150,000 bytes. The multiplier cycles from 0
    // to 96, so the lines are similar but not identical.
    for (int i = 0; js.size() < 150000; ++i) {
      js += "export function part" + std::to_string(i) + "(a,b){return a*" + std::to_string(i % 97) + "+b;}\n";
    }
    files.emplace_back("/assets/main.js", js);
    // A fixed, non-zero seed makes the sheets the same in every run; a zero would stay zero
    // through the shifts below.
    std::uint32_t x = 12345;
    for (int s = 0; s < 24; ++s) {
      std::string sheet = "RIFF0000WEBPVP8L";
      while (sheet.size() < 600000) {
        // One xorshift step per byte, of which only the low eight bits are kept. The generator
        // runs on from sheet to sheet, so the 24 sheets differ.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        sheet.push_back(static_cast<char>(x));
      }
      files.emplace_back("/sprites/s" + std::to_string(s) + ".webp", sheet);
    }
    blob = kivo::asset_pack::pack_files(files);
    table = AssetTable::open(blob);
  }
};

// Returns the linked table if it has entries, otherwise the synthetic one, and reports the choice
// through the pointer, which must not be null.
const AssetTable& bench_table(bool* synthetic) {
  const AssetTable& linked = kivo::app_config::embedded_asset_table();
  *synthetic = linked.size() == 0;
  if (!*synthetic) return linked;
  // Built on first need and kept until exit, so the returned reference stays valid and the
  // benchmarks share one table.
  static Synthetic s;
  return s.table;
}

// Sums e.size, not the length of e.stream. Both decoders' throughput uses this same total, so
// their ratio depends only on the times.
std::uint64_t total_size(const AssetTable& t) {
  std::uint64_t n = 0;
  for (const auto& e : t.entries()) n += e.size;
  return n;
}

// One iteration looks up every entry in the table, which is why the bytes processed are the
// iterations times the whole table's size.
void BM_LookupEveryAsset(benchmark::State& state) {
  bool synthetic = false;
  const AssetTable& table = bench_table(&synthetic);
  for (auto _ : state) {
    for (const auto& e : table.entries()) {
      auto bytes = table.lookup(e.key);
      benchmark::DoNotOptimize(bytes);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_size(table)));
  state.counters["files"] = static_cast<double>(table.size());
  state.SetLabel(synthetic ? "synthetic table" : "linked table");
}
BENCHMARK(BM_LookupEveryAsset)->Unit(benchmark::kMillisecond);

void BM_ServeWithFallback(benchmark::State& state) {
  bool synthetic = false;
  const AssetTable& table = bench_table(&synthetic);
  for (auto _ : state) {
    auto served = kivo::app_config::serve(table, "/pet");
    benchmark::DoNotOptimize(served);
  }
}
BENCHMARK(BM_ServeWithFallback);

// One `brotli -t` process over every stream of the table written out as .br files.
class BrotliCli {
 public:
  // Writes the streams as 0.br, 1.br and so on; numbers avoid the slashes found in asset keys. The
  // process id in the directory name keeps simultaneous runs apart.
  BrotliCli() {
    bool synthetic = false;
    const AssetTable& table = bench_table(&synthetic);
    dir_ = fs::temp_directory_path() / ("kivo-bench-br-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::size_t i = 0;
    for (const auto& e : table.entries()) {
      fs::path p = dir_ / (std::to_string(i++) + ".br");
      std::ofstream(p, std::ios::binary).write(e.stream.data(), static_cast<std::streamsize>(e.stream.size()));
      files_.push_back(p.string());
    }
    bytes_ = total_size(table);
  }
  ~BrotliCli() { fs::remove_all(dir_); }

  // Wall time of one run, or a negative value when the tool is missing or fails.
  double run_seconds() const {
    std::vector<char*> argv;
    // -t decodes every stream fully without writing it out; the tool takes many files that way.
    std::string tool = "brotli", test = "-t", ddash = "--";
    // The argument list holds bare pointers into these local strings and into files_, so they must
    // stay alive and unchanged until the spawn call has returned.
    argv.push_back(tool.data());
    argv.push_back(test.data());
    // Ends the options, so no file name after it can be taken for one.
    argv.push_back(ddash.data());
    for (const std::string& f : files_) argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends only the tool's standard output to /dev/null; its error messages still reach the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Started before the spawn and read after the wait, so process creation and exit are part of
    // the time.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Searches PATH for the tool and returns an error number directly instead of setting errno.
    int rc = posix_spawnp(&pid, "brotli", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    // A run ended by a signal or with a non-zero exit code gives no usable time, so it counts as a
    // failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
  }

  std::uint64_t bytes() const { return bytes_; }
  bool empty() const { return files_.empty(); }

 private:
  fs::path dir_;
  std::vector<std::string> files_;
  std::uint64_t bytes_ = 0;
};

void BM_BrotliCommandLine(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count. Being
  // static, the files are written once, and they are removed at exit.
  static BrotliCli cli;
  if (cli.empty()) {
    state.SkipWithError("no assets");
    return;
  }
  for (auto _ : state) {
    double s = cli.run_seconds();
    if (s < 0) {
      state.SkipWithError("the brotli tool is missing or failed");
      return;
    }
    // The benchmark is registered with manual time, so this value is what the library uses for
    // both the time and the throughput.
    state.SetIterationTime(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cli.bytes()));
}
BENCHMARK(BM_BrotliCommandLine)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keeps the throughput of the two decoders to print their ratio after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(kivo::bench::console_options()) {}
  // Prints the runs as usual, then keeps the throughput of those without an error. If a function
  // is reported more than once, the last rate replaces the earlier ones.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      // Keyed by the bare function name, because the full run name also carries suffixes such as
      // the manual-time mark and would not match the lookups below.
      if (it != r.counters.end() && !r.error_occurred) rates_[r.run_name.function_name] = it->second;
    }
  }
  void print_ratio() const {
    auto ours = rates_.find("BM_LookupEveryAsset");
    auto cli = rates_.find("BM_BrotliCommandLine");
    // A filter on the command line or a skipped benchmark can leave one side without a rate; the
    // check also keeps the division below away from zero.
    if (ours == rates_.end() || cli == rates_.end() || cli->second <= 0) {
      std::printf("asset lookup vs brotli tool: no ratio (one side did not run)\n");
      return;
    }
    std::printf("asset lookup %.1f MB/s, brotli -t %.1f MB/s (one process, same streams, incl. start-up): "
                "ratio %.2f\n",
                ours->second / 1e6, cli->second / 1e6, ours->second / cli->second);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the library's own flags from the arguments, so whatever is left
  // over is reported and ends the program with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio();
  benchmark::Shutdown();
  return 0;
}
