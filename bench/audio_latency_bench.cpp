// From a strike command to the first device period that carries its sound, through the real
// audio thread and the SDL2 mixer: with the device awake, and after it went to sleep in a silence
// (the next sound opens it again). Runs on SDL's dummy driver unless SDL_AUDIODRIVER says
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

// `asleep`: each strike comes after the device closed for silence.
void strike_to_first_sound(benchmark::State& state, bool asleep) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The dummy driver has one device: an earlier run's detached audio thread lets go of it within
  // its 100 ms wait.
  std::this_thread::sleep_for(300ms);
  const auto sleep_after = asleep ? 100ms : kivo::platform::linux_desktop::kAudioSleepAfter;
  auto opened = kivo::platform::linux_desktop::SdlAudioOutput::open(256, sleep_after);
  if (!opened.output || !opened.output->open_now()) {
    state.SkipWithError(opened.output ? "the device did not open" : opened.error.c_str());
    return;
  }
  auto output = opened.output;
  const auto clips = kivo::audio_test::make_test_clips();
  auto handle = AudioEngineHandle::spawn(AudioBackend{output, clips.clips, clips.storage}, AudioSettings{}, true);
  std::this_thread::sleep_for(500ms);  // let the thread build its banks

  std::uint64_t seq = 0;
  double worst_ms = 0;
  for (auto _ : state) {
    // A calm pace: every strike sounds; asleep, wait for the device to close first.
    std::this_thread::sleep_for(150ms);
    for (int i = 0; asleep && output->device_open() && i < 300; ++i) std::this_thread::sleep_for(10ms);
    if (asleep && output->device_open()) {
      state.SkipWithError("the device never went to sleep");
      return;
    }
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

void BM_StrikeToFirstSound(benchmark::State& state) { strike_to_first_sound(state, false); }
void BM_StrikeToFirstSoundAfterSleep(benchmark::State& state) { strike_to_first_sound(state, true); }
BENCHMARK(BM_StrikeToFirstSound)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrikeToFirstSoundAfterSleep)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
