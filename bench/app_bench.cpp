// Costs on the page-call path: strict JSON reading and ordered writing of a typical payload, next
// to the plain nlohmann parse and dump of the same text; and a main command dispatched through the
// simulated bridge, next to an unknown command, which only goes through the bridge's routing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "app/startup/startup.hpp"
#include "comparison_report.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "support/json.hpp"

namespace {

// The adjacent literals join into one string without line breaks. All four JSON benchmarks start
// from it, so their figures refer to the same text.
const char* kPayload =
    R"({"window":"optimizer","command":"save_user_preferences","args":{"preferences":{"schemaVersion":2,)"
    R"("autoClearOnOpen":true,"agentBridgeEnabled":true,"autoPerchEnabled":false,"audio":{"enabled":true,)"
    R"("typingVolume":0.42,"interactionVolume":0.58,"typingToneMode":"piano","pianoPiece":"fur_elise"},)"
    R"("magicOptimize":{"enabled":true,"shortcut":"Alt+E","stats":{"casts":12}},"preferredRimRatios":)"
    R"({"com.example.editor":0.35,"com.example.term":0.8},"installClientId":"6f1c2a3e-4b5d-4e6f-8a9b-0c1d2e3f4a5b"}}})";

void BM_ParseStrict(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kivo::json::parse(kPayload));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::strlen(kPayload)));
}
BENCHMARK(BM_ParseStrict);

void BM_WriteOrdered(benchmark::State& state) {
  // Parsed once outside the timed loop, so only the writing is measured. The dereference requires
  // the payload to stay acceptable to the strict parser.
  auto v = *kivo::json::parse(kPayload);
  for (auto _ : state) benchmark::DoNotOptimize(kivo::json::write(v));
}
BENCHMARK(BM_WriteOrdered);

void BM_ParseNlohmann(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(kPayload));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::strlen(kPayload)));
}
BENCHMARK(BM_ParseNlohmann);

void BM_DumpNlohmann(benchmark::State& state) {
  // The ordered variant keeps the keys in the order of the text, where plain nlohmann::json would
  // sort them, so the dump has ordered output to produce as well.
  auto v = nlohmann::ordered_json::parse(kPayload);
  for (auto _ : state) benchmark::DoNotOptimize(v.dump());
}
BENCHMARK(BM_DumpNlohmann);

// Desktop, startup and arguments are built once before timing, so every iteration runs against the
// same application state, including whatever earlier calls changed.
void dispatch(benchmark::State& state, const char* command) {
  kivo::platform::sim::SimDesktop desktop;
  auto startup = kivo::lib::start_up(desktop.platform(), {}, desktop.audio);
  auto args = *kivo::json::parse(R"({"pinned":true})");
  for (auto _ : state) {
    // A new reply object is made for each call; its allocation is timed for both commands alike.
    auto reply = std::make_shared<kivo::platform::sim::RecordingReply>();
    desktop.bridge.invoke({"optimizer", command, args, kivo::platform::CallOrigin::OwnPage}, reply);
    // Runs the queued work before the reply is read, so anything the command defers is timed too.
    desktop.run_pending();
    benchmark::DoNotOptimize(reply->value());
  }
}
void BM_DispatchMainCommand(benchmark::State& state) { dispatch(state, "set_pinned_state"); }
void BM_DispatchUnknownCommand(benchmark::State& state) { dispatch(state, "no_such_command"); }
BENCHMARK(BM_DispatchMainCommand);
BENCHMARK(BM_DispatchUnknownCommand);

}  // namespace

// Each pair names a benchmark and the one it is set against. The names are plain strings, so
// renaming a benchmark function means changing them here as well.
int main(int argc, char** argv) {
  return kivo::bench::run_and_compare(argc, argv,
                                      {{"BM_ParseStrict", "BM_ParseNlohmann"},
                                       {"BM_WriteOrdered", "BM_DumpNlohmann"},
                                       {"BM_DispatchMainCommand", "BM_DispatchUnknownCommand"}});
}
