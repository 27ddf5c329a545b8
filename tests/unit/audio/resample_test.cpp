/*
 * Checks the resampler against synthetic clips. A note on a root must come back as the root clip
 * itself, and any other tested note must equal the nearest root resampled at 2^(semitones/12).
 * Further tests measure the result directly: length, silent edges, offset, header fields and zero
 * crossings, all read through samples_of, which assumes a 44-byte header. The last test feeds bad
 * ratios and damaged headers and expects the input bytes back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/wav_resample.hpp"
#include "test_support.hpp"

using namespace kivo::audio_engine;
using kivo::audio_test::make_test_clips;
using kivo::audio_test::sine_wav;

namespace {

// Joins little-endian byte pairs into signed samples; the shift binds tighter than the OR, so FF
// FF becomes 65535 and the cast makes it -1.
std::vector<std::int16_t> samples_of(const WavBytes& wav) {
  std::vector<std::int16_t> out;
  // Testing i + 1 drops an odd trailing byte and gives an empty result for input shorter than 46
  // bytes.
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
    out.push_back(static_cast<std::int16_t>(wav[i] | wav[i + 1] << 8));
  return out;
}

}  // namespace

TEST(Resampler, RootNotesAreTheirSourceClips) {
  const auto t = make_test_clips();
  for (std::size_t i = 0; i < PIANO_ROOTS.size(); ++i) {
    const WavBytes note = build_piano_chromatic_wav(PIANO_ROOTS[i], t.clips.piano_roots);
    // The four-iterator std::equal also fails when the lengths differ, so a shortened copy of the
    // root would not pass.
    EXPECT_TRUE(std::equal(note.begin(), note.end(), t.clips.piano_roots[i].begin(), t.clips.piano_roots[i].end()));
  }
  for (std::size_t i = 0; i < MUSIC_BOX_ROOTS.size(); ++i) {
    const WavBytes note = build_music_box_chromatic_wav(MUSIC_BOX_ROOTS[i], t.clips.music_box_roots);
    EXPECT_TRUE(std::equal(note.begin(), note.end(), t.clips.music_box_roots[i].begin(), t.clips.music_box_roots[i].end()));
  }
}

TEST(Resampler, ChoosesTheNearestRootAndItsRatio) {
  const auto t = make_test_clips();
  struct Case {
    int midi;
    bool piano;
    std::size_t root;
    // Signed semitones from the root to the wanted note: 64 - 67 = -3, which gives a ratio of
    // 2^(-3/12), about 0.84.
    int distance;
  } cases[] = {
      {36, true, 0, -12},   // from 48 at ratio 0.5
      {84, true, 5, 1},     // from 83, one semitone up
      {64, false, 1, -3},   // 67 is nearer than 60
      {55, false, 0, -5},   // below every music-box root
  };
  for (const auto& c : cases) {
    const WavBytes expected = resample_pcm16_wav_by_pitch_ratio(
        c.piano ? t.clips.piano_roots[c.root] : t.clips.music_box_roots[c.root], std::pow(2.0, c.distance / 12.0));
    const WavBytes got = c.piano ? build_piano_chromatic_wav(c.midi, t.clips.piano_roots)
                                 : build_music_box_chromatic_wav(c.midi, t.clips.music_box_roots);
    // Compares whole files, so the header must match as well as the samples.
    EXPECT_EQ(got, expected) << c.midi;
  }
  // Note 36: 0.5 ratio doubles the length, cut to 0.38 s.
  EXPECT_EQ(samples_of(build_piano_chromatic_wav(36, t.clips.piano_roots)).size(), 16758u);
}

TEST(Resampler, GeneratedNotesStartAndEndAtZeroWithLittleOffset) {
  const auto t = make_test_clips();
  for (int midi = 36; midi <= 84; ++midi) {
    const WavBytes wav = build_piano_chromatic_wav(midi, t.clips.piano_roots);
    ASSERT_TRUE(is_usable_pcm16_mono_wav(wav));
    const auto s = samples_of(wav);
    // Keeps front(), back() and the division by s.size() below away from an empty vector.
    ASSERT_GE(s.size(), 64u);
    // 0.38 s at 44100 Hz is 16758 samples. Root notes stay below it uncut: the longest test root,
    // 275 ms, has 12127.
    EXPECT_LE(s.size(), 16758u);
    const bool root = std::find(PIANO_ROOTS.begin(), PIANO_ROOTS.end(), midi) != PIANO_ROOTS.end();
    // Roots are returned as they came, and a source clip may end on a nonzero sample, so the edge
    // and offset checks do not apply to them.
    if (root) continue;
    EXPECT_EQ(s.front(), 0) << midi;
    EXPECT_EQ(s.back(), 0) << midi;
    double mean = 0;
    for (auto v : s) mean += v;
    EXPECT_LT(std::abs(mean / s.size()), 40.0) << midi;  // about 0.1 % of full scale
    // The header is rewritten consistently.
    EXPECT_EQ(wav.size(), 44 + 2 * s.size());
    // The RIFF size counts the file minus its first 8 bytes, hence 36 + 2n. Three bytes are enough
    // here, as the largest value is 36 + 2 * 16758 = 33552.
    EXPECT_EQ(wav[4] | wav[5] << 8 | wav[6] << 16, static_cast<int>(36 + 2 * s.size()));
  }
}

TEST(Resampler, HigherNotesAreShorterAndPitchedUp) {
  const auto src = sine_wav(440, 200);
  const auto up = samples_of(resample_pcm16_wav_by_pitch_ratio(src, 2.0));
  // 200 ms is 8820 samples, so the expected length is 8819 / 2 = 4409.5, give or take one.
  EXPECT_NEAR(static_cast<double>(up.size()), (samples_of(src).size() - 1) / 2.0, 1.0);
  // Count sign changes: an octave up has twice the crossings per sample.
  const auto crossings = [](const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
  };
  const auto orig = samples_of(src);
  // 2000 samples of 440 Hz hold about 40 crossings, and an octave up about 80. The window must end
  // inside both clips, because the lambda indexes without a bounds check.
  EXPECT_NEAR(crossings(up, 100, 2100), 2 * crossings(orig, 100, 2100), 4);
}

TEST(Resampler, UnusableInputComesBackUnchanged) {
  EXPECT_TRUE(resample_pcm16_wav_by_pitch_ratio({}, 2.0).empty());
  auto good = sine_wav(440, 50);
  const auto unchanged = [](WavBytes wav, double ratio) { return resample_pcm16_wav_by_pitch_ratio(wav, ratio) == wav; };
  EXPECT_TRUE(unchanged(good, 1.0 + 1e-7));
  // 75 bytes leave 31 after the header: 15 whole samples and half of another.
  EXPECT_TRUE(unchanged(WavBytes(good.begin(), good.begin() + 75), 2.0));
  EXPECT_TRUE(unchanged(good, 0.0));
  EXPECT_TRUE(unchanged(good, -1.0));
  EXPECT_TRUE(unchanged(good, std::nan("")));

  struct Patch {
    std::size_t at;
    std::uint8_t value;
  } patches[] = {
      {20, 3},     // format: not PCM
      {22, 2},     // two channels
      {34, 8},     // 8-bit samples
      {24, 0}, {25, 0}, {26, 0},  // (together below) a rate of 0
      {0, 'X'},    // not RIFF
      {36, 'L'},   // no data chunk where the samples should start
  };
  for (const auto& p : patches) {
    // Clearing one byte of 44100 (44 AC 00 00) would not give a zero rate, so the entry for byte
    // 24 clears all four and the entries for 25 and 26 are skipped.
    if (p.at == 25 || p.at == 26) continue;
    WavBytes bad = good;
    bad[p.at] = p.value;
    if (p.at == 24) bad[25] = bad[26] = bad[27] = 0;
    EXPECT_TRUE(unchanged(bad, 1.5)) << "byte " << p.at;
  }
}
