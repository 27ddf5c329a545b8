// From a strike command to the first device period that carries its sound, through the real
// audio thread and the SDL2 mixer. Runs on SDL's dummy driver unless SDL_AUDIODRIVER says
// otherwise (the disk driver works too). The aim is under 15 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

#include "audio/audio_engine.hpp"
#include "platform/linux/audio_sdl_output.hpp"
#include "test_support.hpp"

using namespace kivo::audio_engine;
using namespace std::chrono_literals;

namespace {

void BM_StrikeToFirstSound(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  auto opened = kivo::platform::linux_desktop::SdlAudioOutput::open(256);
  if (!opened.output) {
    state.SkipWithError(opened.error.c_str());
    return;
  }
  auto output = opened.output;
  const auto clips = kivo::audio_test::make_test_clips();
  auto handle = AudioEngineHandle::spawn(AudioBackend{output, clips.clips, clips.storage}, AudioSettings{}, true);
  std::this_thread::sleep_for(500ms);  // let the thread build its banks

  std::uint64_t seq = 0;
  double worst_ms = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(150ms);  // a calm pace: every strike sounds
    output->arm_onset_probe();
    const auto sent = std::chrono::steady_clock::now();
    handle.send(Cue{KeyStrike{1, false, false, ++seq}});
    while (!output->onset() && std::chrono::steady_clock::now() - sent < 1s) std::this_thread::yield();
    const auto onset = output->onset();
    if (!onset) {
      state.SkipWithError("no sound within a second");
      return;
    }
    const double seconds = std::chrono::duration<double>(*onset - sent).count();
    worst_ms = std::max(worst_ms, seconds * 1000);
    state.SetIterationTime(seconds);
  }
  const double period_ms = 1000.0 * output->period_frames() / output->sample_rate();
  state.counters["period_frames"] = output->period_frames();
  state.counters["period_ms"] = period_ms;
  state.counters["worst_ms"] = worst_ms;
  state.counters["worst_over_period"] = worst_ms / period_ms;
}
BENCHMARK(BM_StrikeToFirstSound)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
