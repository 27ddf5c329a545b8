// The WAV clips the audio banks embed: exact 44-byte header, PCM16 mono 44.1 kHz, fixed lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "generated_files.hpp"

namespace {

using kivo::test::Bytes;
using kivo::test::le16;
using kivo::test::le32;
using kivo::test::text_at;

// The length in milliseconds is the only measure kept. Header fields and file size are worked out
// from it.
struct Clip {
  const char* name;
  int ms;
};

// In bank order: clicks, accents, the chime tick, the cues, piano roots, music-box roots.
const std::vector<Clip> kClips{
    {"click_0", 36},       {"click_1", 36},       {"click_2", 36},         {"click_3", 36},
    {"click_4", 36},       {"click_5", 36},       {"accent_0", 44},        {"accent_1", 44},
    {"chime_tick", 42},    {"pet_pat", 240},      {"pet_lift", 130},       {"pet_land", 150},
    {"pet_poke", 115},     {"pet_tail", 190},     {"pet_dizzy", 280},      {"pet_combo", 240},
    {"bubble_pop", 95},    {"panel_open", 64},    {"optimize_done", 220},  {"prompt_copied", 54},
    {"piano_48", 275},     {"piano_55", 255},     {"piano_62", 240},       {"piano_69", 225},
    {"piano_76", 210},     {"piano_83", 195},     {"music_box_60", 185},   {"music_box_67", 185},
    {"music_box_72", 185}, {"music_box_79", 185},
};

// Skips the 44-byte header and scales to the range from -1 up to just below 1. A file with no
// samples gives an empty vector.
std::vector<double> samples_of(const Bytes& b) {
  std::vector<double> s;
  for (size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(static_cast<std::int16_t>(le16(b, i)) / 32768.0);
  return s;
}

TEST(SoundClips, ManifestListsTheThirtyClipsInBankOrder) {
  std::ifstream f(kivo::test::generated_dir() / "sounds" / "manifest.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), kClips.size());
  // Compared by position, so a clip listed in the wrong place fails even when all names are there.
  for (size_t i = 0; i < kClips.size(); ++i) EXPECT_EQ(lines[i], std::string(kClips[i].name) + ".wav");
}

TEST(SoundClips, EveryClipHasTheExactHeaderLengthAndRate) {
  for (const Clip& c : kClips) {
    SCOPED_TRACE(c.name);
    const Bytes b = kivo::test::read_bytes(kivo::test::generated_dir() / "sounds" / (std::string(c.name) + ".wav"));
    ASSERT_GE(b.size(), 44u);
    // Multiplies before dividing and drops the fraction. For pet_poke, 115 * 44100 / 1000 = 5071
    // frames, which makes 10142 bytes of data and a file of 10186 bytes.
    const std::uint32_t frames = static_cast<std::uint32_t>(c.ms) * 44100 / 1000;
    EXPECT_EQ(text_at(b, 0, 4), "RIFF");
    // The RIFF length leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
    EXPECT_EQ(le32(b, 4), 36 + 2 * frames);
    EXPECT_EQ(text_at(b, 8, 4), "WAVE");
    EXPECT_EQ(text_at(b, 12, 4), "fmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 1);  // mono
    EXPECT_EQ(le32(b, 24), 44100u);
    // Bytes per second, 44100 frames of 2 bytes each.
    EXPECT_EQ(le32(b, 28), 88200u);
    EXPECT_EQ(le16(b, 32), 2);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(text_at(b, 36, 4), "data");
    EXPECT_EQ(le32(b, 40), 2 * frames);
    EXPECT_EQ(b.size(), 44 + 2 * frames);
  }
}

TEST(SoundClips, ClipsAreAudibleAndFreeOfEdgeClicks) {
  for (const Clip& c : kClips) {
    SCOPED_TRACE(c.name);
    const auto s = samples_of(kivo::test::read_bytes(kivo::test::generated_dir() / "sounds" / (std::string(c.name) + ".wav")));
    ASSERT_FALSE(s.empty());
    double peak = 0, mean = 0;
    for (double v : s) {
      peak = std::max(peak, std::abs(v));
      mean += v;
    }
    mean /= s.size();
    // Bounds the loudest sample from both sides: a near-silent clip fails here, one at full scale
    // on the next line.
    EXPECT_GT(peak, 0.3);
    EXPECT_LT(peak, 0.99) << "clipped";
    EXPECT_LT(std::abs(mean), 0.02) << "DC offset";
    // Starts and ends in silence, and does not jump there: the last millisecond stays small.
    EXPECT_EQ(s.front(), 0.0);
    EXPECT_EQ(s.back(), 0.0);
    // 44 samples are about one millisecond at 44.1 kHz. The shortest clips have 1587 samples, so
    // the subtraction cannot wrap.
    for (size_t i = s.size() - 44; i < s.size(); ++i) EXPECT_LT(std::abs(s[i]), 0.05) << "sample " << i;
  }
}

TEST(SoundClips, InstrumentRootsSoundAtTheirPitch) {
  // The strongest autocorrelation between 0.6 and 1.6 periods must fall on the note's own period.
  const std::vector<std::pair<std::string, int>> notes{{"piano_48", 48}, {"piano_62", 62}, {"piano_83", 83},
                                                       {"music_box_60", 60}, {"music_box_79", 79}};
  for (const auto& [name, midi] : notes) {
    const auto s = samples_of(kivo::test::read_bytes(kivo::test::generated_dir() / "sounds" / (name + ".wav")));
    // Note 69 is A at 440 Hz and twelve notes double the frequency. Note 48 is about 130.8 Hz, a
    // period of about 337 samples, so lags 202 to 539 are tried.
    const double period = 44100.0 / (440.0 * std::pow(2.0, (midi - 69) / 12.0));
    // Leaves out the first 1000 samples, about 23 ms, so the onset does not count.
    const size_t from = 1000, span = 3000;
    // The largest index read is below from + span + 1.6 periods, so two periods leave room.
    ASSERT_GT(s.size(), from + span + 2 * static_cast<size_t>(period));
    int best_lag = 0;
    double best = -1e9;
    // The range stays above half a period and below two, so a lag one octave off cannot win.
    for (int lag = static_cast<int>(period * 0.6); lag <= static_cast<int>(period * 1.6); ++lag) {
      double acc = 0;
      for (size_t i = from; i < from + span; ++i) acc += s[i] * s[i + lag];
      if (acc > best) {
        best = acc;
        best_lag = lag;
      }
    }
    // Neighbouring notes are about 6 percent apart, so 3 percent tells them apart while allowing
    // for whole-sample lags. Note 79 has a period of about 56.25, and lag 56 gives 0.996.
    EXPECT_NEAR(best_lag / period, 1.0, 0.03) << name;
  }
}

}  // namespace
