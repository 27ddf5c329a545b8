// What one key strike costs the audio thread, per tone mode, and what mixing one 256-frame
// device period costs with many voices sounding; each is set against the period itself (5805 us
// at 44.1 kHz), the time the audio thread has before the device needs the next one.
#include <benchmark/benchmark.h>

#include "audio/audio_worker.hpp"
#include "comparison_report.hpp"
#include "platform/sim/audio_mixer.hpp"
#include "test_support.hpp"

using namespace kivo::audio_engine;

namespace {

// Players that only count calls, so the figure is the worker's own cost.
class CountingOutput : public kivo::platform::AudioOutput {
 public:
  // Each player holds a reference to the output's counter, so the output must outlive the players
  // it creates.
  class Player : public kivo::platform::AudioPlayer {
   public:
    explicit Player(std::size_t& plays) : plays_(plays) {}
    bool prepare() override { return true; }
    void set_volume(float) override {}
    void set_rate(float) override {}
    void set_current_time(double) override {}
    void play() override { ++plays_; }
    // A player reports itself idle even straight after play, so the worker never finds one still
    // sounding.
    bool is_playing() const override { return false; }

   private:
    std::size_t& plays_;
  };
  // Ignores the clip data; all players made here add to the same count.
  kivo::platform::CreatedPlayer create_player(std::span<const std::uint8_t>, bool) override {
    return {std::make_unique<Player>(plays), {}};
  }
  unsigned period_frames() const override { return 256; }
  unsigned sample_rate() const override { return 44100; }
  std::size_t plays = 0;
};

void strike_cost(benchmark::State& state, TypingToneMode mode) {
  const auto clips = kivo::audio_test::make_test_clips();
  // Declared before the worker so that it is destroyed after it, since the worker is built on a
  // reference to this output.
  CountingOutput output;
  AudioSettings settings;
  settings.typingToneMode = mode;
  AudioWorker worker(output, clips.clips, settings, true);
  auto now = std::chrono::steady_clock::now();
  std::uint64_t seq = 0;
  for (auto _ : state) {
    // Time is simulated and nothing sleeps. The step runs from 95 ms at seq 0 to 134 ms at seq 39,
    // then starts again at 95.
    now += std::chrono::milliseconds(95 + static_cast<int>(seq % 40));  // lively, uneven typing
    worker.handle(Cue{KeyStrike{1, false, false, ++seq}}, now);
  }
  // An average over the run: 300 plays in 100 strikes would show as 3.
  state.counters["plays_per_strike"] = static_cast<double>(output.plays) / static_cast<double>(state.iterations());
}

void BM_StrikePebble(benchmark::State& s) { strike_cost(s, TypingToneMode::Pebble); }
void BM_StrikePiano(benchmark::State& s) { strike_cost(s, TypingToneMode::Piano); }
void BM_StrikeMusicBox(benchmark::State& s) { strike_cost(s, TypingToneMode::MusicBox); }
void BM_StrikeChordFlow(benchmark::State& s) { strike_cost(s, TypingToneMode::ChordFlow); }
BENCHMARK(BM_StrikePebble);
BENCHMARK(BM_StrikePiano);
BENCHMARK(BM_StrikeMusicBox);
BENCHMARK(BM_StrikeChordFlow);

void BM_MixOnePeriod(benchmark::State& state) {
  kivo::platform::sim::Mixer mixer(44100);
  const auto clip = kivo::platform::sim::decode_pcm16_wav(kivo::audio_test::sine_wav(440, 400)).clip;
  const auto voices = static_cast<std::size_t>(state.range(0));
  // The voices are later addressed by index, 0 to voices - 1, in the order they are added here.
  for (std::size_t v = 0; v < voices; ++v) mixer.add_voice(clip, true);
  std::vector<float> period(256);
  for (auto _ : state) {
    for (std::size_t v = 0; v < voices; ++v) {
      // Restarts any voice that has run out, so every period is mixed with the full number
      // sounding. The restart is inside the timed loop and counts towards the cost.
      if (!mixer.is_playing(v)) {
        // The rate goes from 0.90 for voice 0 to 1.08 for voice 9 and repeats from voice 10, so
        // neighbouring voices don't run in step.
        mixer.set_rate(v, 0.9f + 0.02f * static_cast<float>(v % 10));
        mixer.play(v);
      }
    }
    // Clears the previous period's samples, so each render starts from silence.
    std::fill(period.begin(), period.end(), 0.0f);
    mixer.render(period);
    benchmark::DoNotOptimize(period.data());
  }
}
// The argument becomes part of the run name, as in BM_MixOnePeriod/8, and main spells out these
// three names; changing the counts here means changing them there.
BENCHMARK(BM_MixOnePeriod)->Arg(1)->Arg(8)->Arg(32);

// 256 / 44100 s is about 5.805 ms, or roughly 5,805,000 ns; it matches the period size and rate
// that CountingOutput reports.
constexpr double kPeriodNs = 256.0 / 44100.0 * 1e9;

}  // namespace

// Every run is set against the fixed period length instead of another benchmark, so a ratio of
// 0.01 would mean one percent of the period.
int main(int argc, char** argv) {
  std::vector<kivo::bench::Comparison> against_period;
  for (const char* run : {"BM_StrikePebble", "BM_StrikePiano", "BM_StrikeMusicBox", "BM_StrikeChordFlow",
                          "BM_MixOnePeriod/1", "BM_MixOnePeriod/8", "BM_MixOnePeriod/32"})
    against_period.push_back({run, "256-frame period", kPeriodNs});
  return kivo::bench::run_and_compare(argc, argv, std::move(against_period));
}
