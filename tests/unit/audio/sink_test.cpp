/*
 * Tests the simulated audio output, whose clock is a variable that the test sets. Players log what
 * they are told along with the clock's time, and render later mixes a chosen stretch of that
 * timeline into samples, so timing can be checked without waiting. The remaining tests cover
 * varispeed, replay, refused clips and the limit on the log.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/sim/audio_sink.hpp"
#include "test_support.hpp"

using kivo::platform::sim::decode_pcm16_wav;
using kivo::platform::sim::SimAudioOutput;

namespace {

// First index whose magnitude exceeds the threshold.
std::size_t onset(const std::vector<float>& s, float threshold = 0.01f) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > threshold) return i;
  // A buffer with nothing above the threshold gives its size, one past the last valid index.
  return s.size();
}

}  // namespace

TEST(SimAudioSink, RendersEachPlayAtItsTimeWithItsVolume) {
  SimAudioOutput sink;
  double now = 0.0;
  // The clock reads now by reference, so assigning to now is what moves the sink's time.
  sink.set_clock([&] { return now; });
  const auto wav = kivo::audio_test::sine_wav(440, 100, 44100, 0.8);
  auto player = sink.create_player(wav, false).player;
  ASSERT_TRUE(player);
  player->prepare();
  now = 0.25;
  player->set_volume(0.5f);
  player->play();
  EXPECT_TRUE(player->is_playing());
  // The 100 ms clip started at 0.25 s and ended at 0.35 s, so by 0.5 s the player has stopped.
  now = 0.5;
  EXPECT_FALSE(player->is_playing());

  const auto mix = sink.render(0.0, 0.5);
  ASSERT_EQ(mix.size(), 22050u);
  // Expected at index 11025. The sine starts at 0, but its second sample is already about 0.025 at
  // half volume, above the threshold, so a tolerance of 3 is enough.
  EXPECT_NEAR(static_cast<double>(onset(mix)), 0.25 * 44100, 3);
  float peak = 0;
  for (float v : mix) peak = std::max(peak, std::abs(v));
  EXPECT_NEAR(peak, 0.4f, 0.02f);  // 0.8 at half volume

  // The WAV form carries the same samples.
  const auto decoded = decode_pcm16_wav(sink.render_wav(0.0, 0.5));
  ASSERT_TRUE(decoded.clip);
  EXPECT_EQ(decoded.clip->samples.size(), mix.size());
}

TEST(SimAudioSink, RateIsVarispeedAndReplayRestartsTheVoice) {
  SimAudioOutput sink;
  double now = 0.0;
  sink.set_clock([&] { return now; });
  const auto wav = kivo::audio_test::sine_wav(440, 100);
  auto fast = sink.create_player(wav, true).player;
  auto fixed = sink.create_player(wav, false).player;
  // Rate changes were enabled for this player at creation, so its 100 ms clip lasts 50 ms.
  fast->set_rate(2.0f);
  fixed->set_rate(2.0f);  // ignored without rate changes
  fast->play();
  now = 1.0;
  fixed->play();
  now = 1.02;
  fixed->play();  // restarts: the clip ends 100 ms after this
  const auto mix = sink.render(0.0, 1.5);
  // Last index in the range louder than 1e-4, or the start of the range if it is silent. The test
  // sine still has about 45 % of its level after 100 ms, so this finds the end of the clip, not a
  // fade into silence.
  const auto last_sound = [&](std::size_t from, std::size_t to) {
    std::size_t last = from;
    for (std::size_t i = from; i < to; ++i)
      if (std::abs(mix[i]) > 1e-4f) last = i;
    return last;
  };
  EXPECT_NEAR(static_cast<double>(last_sound(0, 44100)), 0.05 * 44100, 50);
  // Restarted at 1.02 s, the clip ends at 1.12 s, or sample 49392; without the restart it would
  // end at 1.10 s, 882 samples earlier and outside the tolerance.
  EXPECT_NEAR(static_cast<double>(last_sound(44100, mix.size())), 1.12 * 44100, 50);
  // The restart is logged as a play of its own.
  EXPECT_EQ(sink.plays().size(), 3u);
  EXPECT_FLOAT_EQ(sink.plays()[0].rate, 2.0f);
  EXPECT_FLOAT_EQ(sink.plays()[1].rate, 1.0f);
}

TEST(SimAudioSink, RejectsClipsItCannotPlay) {
  SimAudioOutput sink;
  auto wav = kivo::audio_test::sine_wav(440, 10);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } cases[] = {{"not RIFF", 0, 'X'}, {"not PCM", 20, 3}, {"8-bit", 34, 8}, {"six channels", 22, 6}};
  for (const auto& c : cases) {
    auto bad = wav;
    bad[c.at] = c.value;
    const auto created = sink.create_player(bad, false);
    EXPECT_FALSE(created.player) << c.what;
    EXPECT_FALSE(created.error.empty()) << c.what;
  }
  EXPECT_FALSE(sink.create_player({}, false).player);
  // 30 bytes do not even hold the 44-byte header.
  EXPECT_FALSE(sink.create_player(std::span(wav).first(30), false).player);
  // A data chunk shorter than it claims plays what is there.
  auto truncated = std::vector<std::uint8_t>(wav.begin(), wav.end() - 100);
  // The 10 ms clip has 882 data bytes; cutting 100 leaves 391 samples to play.
  EXPECT_TRUE(sink.create_player(truncated, false).player);
  // Refused clips are not counted.
  EXPECT_EQ(sink.player_count(), 1u);
}

TEST(SimAudioSink, CallLogStaysBounded) {
  SimAudioOutput sink;
  sink.set_call_limit(10);
  auto player = sink.create_player(kivo::audio_test::sine_wav(440, 10), false).player;
  for (int i = 0; i < 25; ++i) player->set_volume(static_cast<float>(i) / 25);
  const auto calls = sink.calls();
  EXPECT_LE(calls.size(), 10u);
  EXPECT_FLOAT_EQ(static_cast<float>(calls.back().value), 24.0f / 25);  // the newest survive
  // A play must still be recorded after the log has reached its limit.
  player->play();
  EXPECT_EQ(sink.plays().size(), 1u);
}
