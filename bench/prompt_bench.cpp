// Streams 100k small and 1k large SSE events from a loopback server through the prompt engine and
// through the floor: a bare libcurl loop that only splits lines and parses each payload's JSON
// (with the engine's own JSON reading, so the ratio isolates everything else the engine does).
// Prints events per second for both and the engine/floor time ratio (aim: at most 1.25).
// Also times analyze_prompt_preprocess on 4,000-character inputs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>

#include "comparison_report.hpp"
#include "prompt/choice_content.hpp"
#include "prompt/preprocess.hpp"
#include "prompt/streaming_engine.hpp"
#include "unit/prompt/fake_chat_server.hpp"

namespace {

using kivo::test::FakeChatServer;
using kivo::test::ScriptStep;
namespace pe = kivo::prompt_engine;

constexpr int kRuns = 6;  // one connection per run; the test server takes a bounded number

std::string event_stream(int events, std::size_t content_bytes) {
  const std::string content(content_bytes, 'w');
  const std::string one = FakeChatServer::sse_delta(content);
  std::string all = FakeChatServer::head(200);
  all.reserve(all.size() + one.size() * static_cast<std::size_t>(events) + 16);
  for (int i = 0; i < events; ++i) all += one;
  return all + "data: [DONE]\n\n";
}

struct Stream {
  int events;
  std::unique_ptr<FakeChatServer> server;
};

Stream& stream_for(int events, std::size_t content_bytes) {
  static std::map<std::pair<int, std::size_t>, Stream> streams;
  auto& s = streams[{events, content_bytes}];
  if (!s.server) {
    s.events = events;
    // Two runs of each kind per benchmark share one server: engine and floor.
    std::vector<ScriptStep> script{ScriptStep::bytes_of(event_stream(events, content_bytes))};
    s.server = std::make_unique<FakeChatServer>(std::move(script));
  }
  return s;
}

void engine_run(benchmark::State& state, int events, std::size_t content_bytes) {
  Stream& s = stream_for(events, content_bytes);
  pe::OptimizeRequest req;
  req.rawInput = "bench";
  req.roleId = "general_structurer";
  req.uiLocale = "en";
  req.apiBaseUrl = s.server->base_url();
  req.apiKey = "k";
  std::size_t chunks = 0;
  for (auto _ : state) {
    chunks = 0;
    auto failure = pe::execute_streaming_optimization(req, [&](pe::OptimizeStreamChunk c) {
      benchmark::DoNotOptimize(c.delta.data());
      ++chunks;
    });
    if (failure) state.SkipWithError(failure->c_str());
  }
  if (chunks != static_cast<std::size_t>(events) + 1) state.SkipWithError("lost events");
  state.SetItemsProcessed(state.iterations() * events);
}

// The floor: POST, split the body into lines, parse each data payload, read the content.
struct Floor {
  std::string buffer;
  std::string content;
  std::size_t events = 0;
  static size_t write(char* p, size_t size, size_t n, void* user) {
    auto* f = static_cast<Floor*>(user);
    f->buffer.append(p, size * n);
    std::size_t begin = 0;
    for (std::size_t lf; (lf = f->buffer.find('\n', begin)) != std::string::npos; begin = lf + 1) {
      std::string_view line(f->buffer.data() + begin, lf - begin);
      if (line.substr(0, 6) != "data: " || line == "data: [DONE]") continue;
      // The same JSON reading the engine uses, so the ratio shows the engine's own overhead.
      if (pe::extract_choice_content(line.substr(6), "delta", f->content)) ++f->events;
    }
    f->buffer.erase(0, begin);
    return size * n;
  }
};

void floor_run(benchmark::State& state, int events, std::size_t content_bytes) {
  Stream& s = stream_for(events, content_bytes);
  const std::string url = s.server->base_url() + "/chat/completions";
  Floor floor;
  for (auto _ : state) {
    floor = Floor{};
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Floor::write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &floor);
    curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1");
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024L);
    curl_easy_perform(e);
    curl_easy_cleanup(e);
  }
  if (floor.events != static_cast<std::size_t>(events)) state.SkipWithError("lost events");
  state.SetItemsProcessed(state.iterations() * events);
}

void BM_Engine_100kSmallEvents(benchmark::State& s) { engine_run(s, 100000, 8); }
void BM_Floor_100kSmallEvents(benchmark::State& s) { floor_run(s, 100000, 8); }
void BM_Engine_1kLargeEvents(benchmark::State& s) { engine_run(s, 1000, 16 * 1024); }
void BM_Floor_1kLargeEvents(benchmark::State& s) { floor_run(s, 1000, 16 * 1024); }
BENCHMARK(BM_Engine_100kSmallEvents)->Iterations(kRuns / 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_100kSmallEvents)->Iterations(kRuns / 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Engine_1kLargeEvents)->Iterations(kRuns / 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_1kLargeEvents)->Iterations(kRuns / 2)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string long_input(int variant) {
  std::string s;
  const char* pieces[] = {
      "Refactor `user_service` in src/services/user.ts so getUserById returns 404 within 500ms; ",
      "画一张赛博朋克城市夜景，--ar 16:9 --v 6 --hd，85mm f/1.8，不对应该是 4K 分辨率，3秒 延时。",
      "```\nfn main() { let x = compute(1, 2); println!(\"{}\", x); }\n```\n",
      "wait, no use the v10.2 API from README.md and keep max-width 1080p, E1234 happens at 12:30.\n\n\n\n",
  };
  while (s.size() < 12000) s += pieces[(variant + s.size()) % 4];
  // Cut to 4,000 characters without splitting one.
  std::size_t chars = 0, i = 0;
  while (i < s.size() && chars < 4000) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return s.substr(0, i);
}

void BM_Preprocess4000Chars(benchmark::State& state) {
  const std::string input = long_input(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kivo::prompt_preprocess::analyze_prompt_preprocess(input, kivo::prompt_preprocess::TriageMode::Auto));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_Preprocess4000Chars)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Keeps each run's real time so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(kivo::bench::console_options()) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred) seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    for (const char* kind : {"100kSmallEvents", "1kLargeEvents"}) {
      const auto e = seconds_.find(std::string("BM_Engine_") + kind + "/iterations:3/real_time");
      const auto f = seconds_.find(std::string("BM_Floor_") + kind + "/iterations:3/real_time");
      if (e == seconds_.end() || f == seconds_.end()) continue;
      const double events = std::string(kind).rfind("100k", 0) == 0 ? 100000.0 : 1000.0;
      std::printf("%-16s engine %.0f events/s, floor %.0f events/s, engine/floor time %.3f (aim <= 1.25)\n", kind,
                  events / (e->second / 1e3), events / (f->second / 1e3), e->second / f->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
