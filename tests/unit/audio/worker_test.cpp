/*
 * Drives AudioWorker on scripted time, with no real waiting, and checks what it plays, when and
 * how loud. Tests hand commands to Rig::at and let time pass with Rig::run; both set the clock
 * before they call the worker. The worker plays into a simulated sink, whose record Rig::plays
 * turns into named clips with time, volume and rate. Later strikes of a burst, chime notes and
 * preview notes wait inside the worker until a run reaches their time.
 */
#include <gtest/gtest.h>

#include <map>

#include "audio/audio_worker.hpp"
#include "audio/repertoire.hpp"
#include "audio/sound_cues.hpp"
#include "test_support.hpp"

using namespace kivo::audio_engine;
using namespace std::chrono_literals;
using kivo::audio_test::heard;
using kivo::audio_test::names;

namespace {

const Instant t0 = Instant{} + 1000s;

// A worker on scripted time; the sink stamps every call with that time.
struct Rig {
  explicit Rig(AudioSettings settings = {}, bool companion = true) : clips(kivo::audio_test::make_test_clips()) {
    // The lambda reads now through this, so a Rig has to stay where it was built. Times come out
    // as seconds since t0: a play at t0 + 24ms is stamped 0.024.
    sink.set_clock([this] { return std::chrono::duration<double>(now - t0).count(); });
    worker.emplace(sink, clips.clips, settings, companion);
    sink.clear_calls();
  }
  void at(Instant t, AudioCommand c) {
    now = t;
    worker->handle(std::move(c), t);
  }
  Duration run(Instant t) {
    now = t;
    return worker->run_due(t, t);
  }
  std::vector<kivo::audio_test::Heard> plays() const { return heard(sink, worker->bank()); }

  kivo::audio_test::TestClips clips;
  kivo::platform::sim::SimAudioOutput sink;
  // Built in the constructor body, once the sink has its clock, and destroyed before clips and
  // sink.
  std::optional<AudioWorker> worker;
  Instant now = t0;
};

// The strikes of a burst are numbered from seq: strike(3, 10) stands for 10, 11 and 12. With local
// set they come from the panel, otherwise from the desktop.
AudioCommand strike(unsigned count, std::uint64_t seq, bool local = false) {
  return Cue{KeyStrike{static_cast<std::uint8_t>(count), false, local, seq}};
}

std::vector<std::uint64_t> sequences(const AudioWorker& w) {
  std::vector<std::uint64_t> out;
  for (const auto& d : w.deferred()) out.push_back(d.sequence);
  return out;
}

}  // namespace

TEST(AudioWorker, BurstPlaysOneNowAndDefersTheRest24MsApart) {
  Rig rig;
  rig.at(t0, strike(3, 10));
  EXPECT_EQ(rig.plays().size(), 1u);
  ASSERT_EQ(rig.worker->deferred().size(), 2u);
  EXPECT_EQ(rig.worker->deferred()[0].due, t0 + 24ms);
  EXPECT_EQ(rig.worker->deferred()[1].due, t0 + 48ms);
  EXPECT_EQ(sequences(*rig.worker), (std::vector<std::uint64_t>{11, 12}));

  EXPECT_EQ(rig.run(t0 + 10ms), 14ms);  // waits for the next due strike
  EXPECT_EQ(rig.plays().size(), 1u);
  rig.run(t0 + 24ms);
  rig.run(t0 + 48ms);
  const auto p = rig.plays();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_DOUBLE_EQ(p[1].time, 0.024);
  EXPECT_DOUBLE_EQ(p[2].time, 0.048);
  EXPECT_EQ(rig.run(t0 + 60ms), Duration::max());  // nothing timed: sleep until a message
}

TEST(AudioWorker, ExtraStrikesQueueAfterTheLastAndStopAtTheCap) {
  Rig rig;
  rig.at(t0, strike(3, 10));
  rig.at(t0 + 10ms, strike(4, 20));  // two queued: three more after the last one's due
  ASSERT_EQ(rig.worker->deferred().size(), 5u);
  // The new strikes count on from the last due time, 48 ms, and not from their own arrival at 10
  // ms: 72, 96 and 120.
  EXPECT_EQ(rig.worker->deferred()[2].due, t0 + 72ms);
  EXPECT_EQ(rig.worker->deferred()[4].due, t0 + 120ms);
  // The limit is tested before a burst is added, not strike by strike, so 5 + 3 gives 8 and the
  // queue can pass six.
  rig.at(t0 + 11ms, strike(9, 30));  // count above 4 acts as 4; five queued is under six
  EXPECT_EQ(rig.worker->deferred().size(), 8u);
  rig.at(t0 + 12ms, strike(4, 40));  // six or more queued: nothing added
  EXPECT_EQ(rig.worker->deferred().size(), 8u);
  rig.at(t0 + 13ms, strike(0, 50));  // count 0 acts as 1
  EXPECT_EQ(rig.worker->deferred().size(), 8u);
}

TEST(AudioWorker, CompanionOffKeepsOnlyPanelStrikes) {
  Rig rig;
  rig.at(t0, strike(3, 10, false));
  rig.at(t0 + 1ms, strike(3, 20, true));
  rig.at(t0 + 2ms, strike(2, 30, false));
  rig.at(t0 + 3ms, SetCompanionActive{false});
  // The queue held 11, 12, 21, 22 and 31. Switching off takes out the desktop's three and keeps
  // the panel's two in order.
  EXPECT_EQ(sequences(*rig.worker), (std::vector<std::uint64_t>{21, 22}));

  // By 500 ms the panel's two queued strikes are long overdue, but they add nothing to the counts
  // below, since handle leaves them to run_due.
  const std::size_t before = rig.plays().size();
  rig.at(t0 + 500ms, strike(1, 40, false));
  EXPECT_EQ(rig.plays().size(), before);  // the desktop is silent
  rig.at(t0 + 600ms, strike(1, 41, true));
  EXPECT_EQ(rig.plays().size(), before + 1);  // the panel still sounds
}

TEST(AudioWorker, SettingsUpdatesClearTheQueueOnlyWhenTheSoundChanges) {
  struct Case {
    const char* what;
    void (*change)(AudioSettings&);
    bool clears;
  } cases[] = {
      {"volume", [](AudioSettings& s) { s.typingVolume = 0.9f; }, false},
      {"stream switch", [](AudioSettings& s) { s.streamSoundEnabled = true; }, false},
      {"tone mode", [](AudioSettings& s) { s.typingToneMode = TypingToneMode::Piano; }, true},
      {"piece", [](AudioSettings& s) { s.pianoPiece = PianoPieceId::SwanLake; }, true},
      {"sound off", [](AudioSettings& s) { s.enabled = false; }, true},
      {"typing off", [](AudioSettings& s) { s.typingSoundEnabled = false; }, true},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.at(t0, strike(4, 1));
    // Starts from the same defaults as the rig, so the row's field is the only difference the
    // worker sees.
    AudioSettings s;
    c.change(s);
    rig.at(t0 + 1ms, UpdateSettings{s});
    EXPECT_EQ(rig.worker->deferred().empty(), c.clears) << c.what;
    EXPECT_EQ(rig.worker->settings(), s) << c.what;
  }
}

TEST(AudioWorker, PieceChangeRestartsTheSequencer) {
  AudioSettings piano;
  piano.typingToneMode = TypingToneMode::Piano;
  Rig rig(piano);
  rig.at(t0, strike(1, 1));
  rig.at(t0 + 100ms, strike(1, 2));
  EXPECT_EQ(rig.worker->tracker().sequencer.cursor(), 2u);
  piano.pianoPiece = PianoPieceId::CanonInD;
  // Only 50 ms after the last strike, well inside the 2 s that end a phrase, so the reset comes
  // from the new piece alone.
  rig.at(t0 + 150ms, UpdateSettings{piano});
  EXPECT_EQ(rig.worker->tracker().sequencer.cursor(), 0u);
  EXPECT_EQ(rig.worker->tracker().sequencer.requested_piece(), PianoPieceId::CanonInD);
}

TEST(AudioWorker, PhraseEndsOnTimeoutAfterTheGap) {
  AudioSettings piano;
  piano.typingToneMode = TypingToneMode::Piano;
  Rig rig(piano);
  rig.at(t0, strike(1, 1));
  // The thread wakes exactly when the phrase ends, and not before.
  EXPECT_EQ(rig.run(t0 + 500ms), 1500ms);
  // Still 10 ms short of the 2 s after the strike: a wake that comes early must leave the phrase
  // playing.
  rig.worker->on_timeout(t0 + 1990ms);
  EXPECT_TRUE(rig.worker->tracker().sequencer.playing());
  rig.worker->on_timeout(t0 + 2000ms);
  EXPECT_FALSE(rig.worker->tracker().sequencer.playing());
  EXPECT_EQ(rig.run(t0 + 2000ms), Duration::max());
}

TEST(AudioWorker, CuesUseTheInteractionVolumeAndTheirFactors) {
  AudioSettings s;
  s.interactionVolume = 0.5f;
  Rig rig(s);
  rig.at(t0, Cue{ClipCue::PetLift});
  rig.at(t0, Cue{ClipCue::PromptCopied});
  rig.at(t0, Cue{MagicSuggest{}});
  const auto p = rig.plays();
  ASSERT_EQ(p.size(), 4u);
  // Divided by the 0.5 setting, the expected volumes give factors of 0.76, 1, 0.34 and 0.56. The
  // suggestion is one cue with two plays, hence four in all. A box clip's number is its note less
  // 55: 72 gives 17 and 79 gives 24.
  EXPECT_EQ(p[0].what, "cue1:0");
  EXPECT_FLOAT_EQ(p[0].volume, 0.38f);
  EXPECT_EQ(p[1].what, "cue10:0");
  EXPECT_FLOAT_EQ(p[1].volume, 0.5f);
  EXPECT_EQ(p[2].what, "box:17");  // the suggestion: 72 under 79
  EXPECT_FLOAT_EQ(p[2].volume, 0.17f);
  EXPECT_EQ(p[3].what, "box:24");
  EXPECT_FLOAT_EQ(p[3].volume, 0.28f);
}

TEST(AudioWorker, QuietInteractionSilencesCuesButNotPreviews) {
  AudioSettings s;
  s.interactionVolume = 0.001f;
  Rig rig(s);
  rig.at(t0, Cue{ClipCue::PetPat});
  rig.at(t0, Cue{MagicSuggest{}});
  rig.at(t0, StartMagicChime{});
  // 200 ms is past the chime's last note at 168 ms, so the silence is not just a note still
  // waiting.
  rig.run(t0 + 200ms);
  EXPECT_TRUE(rig.plays().empty());
  rig.at(t0 + 300ms, Cue{PreviewNote{0, PianoPieceId::FurElise, TypingToneMode::Pebble}});
  ASSERT_EQ(rig.plays().size(), 1u);
  EXPECT_FLOAT_EQ(rig.plays()[0].volume, 0.42f * 0.96f);

  AudioSettings off;
  off.enabled = false;
  Rig silent(off);
  silent.at(t0, Cue{PreviewNote{0, PianoPieceId::FurElise, TypingToneMode::Pebble}});
  silent.at(t0, Cue{ClipCue::PetPat});
  EXPECT_TRUE(silent.plays().empty());
}

TEST(AudioWorker, MagicChimeRisesOverFourNotesWithTheTickOnTheLast) {
  AudioSettings s;
  s.interactionVolume = 0.5f;
  Rig rig(s);
  rig.at(t0, StartMagicChime{});
  EXPECT_EQ(rig.run(t0 + 1ms), 55ms);
  for (int i = 1; i < 4; ++i) rig.run(t0 + 56ms * i);
  const auto p = rig.plays();
  // As notes the box clips are 72, 76, 79 and 84; the tick is played just ahead of the last one,
  // at the same time.
  EXPECT_EQ(names(p), (std::vector<std::string>{"box:17", "box:21", "box:24", "tick:0", "box:29"}));
  const float volumes[] = {0.29f, 0.32f, 0.35f, 0.24f, 0.38f};
  const double times[] = {0, 0.056, 0.112, 0.168, 0.168};
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_NEAR(p[i].volume, volumes[i], 1e-6) << i;
    EXPECT_NEAR(p[i].time, times[i], 1e-9) << i;
  }
  EXPECT_FLOAT_EQ(p[3].rate, 1.02f);
}

TEST(AudioWorker, PreviewsPlayTheirNotesAndTwoCloseTogetherInterleave) {
  Rig rig;
  rig.at(t0, StartPreview{TypingToneMode::Pebble, PianoPieceId::FurElise});
  for (int i = 1; i < 4; ++i) rig.run(t0 + 88ms * i);
  auto p = rig.plays();
  EXPECT_EQ(names(p), (std::vector<std::string>{"click:0", "click:2", "click:4", "accent:0"}));
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_GT(p[i].rate, p[i - 1].rate);

  // A second preview 150 ms into the first: nothing stops early, the two sound together.
  rig.sink.clear_calls();
  const auto start = t0 + 1s;
  rig.at(start, StartPreview{TypingToneMode::Piano, PianoPieceId::Moonlight});
  rig.run(start + 108ms);
  rig.at(start + 150ms, StartPreview{TypingToneMode::Piano, PianoPieceId::AutoCycle});
  // The due times of both previews merged, 108 ms apart within each: up to 540 for the first, and
  // from 150 + 108 = 258 up to 690 for the second. Skipping one would stamp its note with a later
  // time.
  for (const int ms : {216, 258, 324, 366, 432, 474, 540, 582, 690}) rig.run(start + std::chrono::milliseconds(ms));
  std::map<long, std::vector<std::string>> by_time;  // ms after the first preview began
  // play.time counts from t0 and this preview began 1 s later, hence the 1000. Rounding to whole
  // milliseconds makes 1.108 s the key 108 despite floating-point error.
  for (const auto& play : rig.plays()) by_time[std::lround(play.time * 1000.0) - 1000].push_back(play.what);
  const auto& moon = kivo::score_sequencer::score_of(PianoPieceId::Moonlight);
  for (int i = 0; i < 6; ++i) {
    // Moonlight previews from its seventh step; the first sounding note of each step is its melody.
    const auto& at = by_time[108 * i];
    ASSERT_FALSE(at.empty()) << "moonlight step " << i << " was cut off";
    // Searched for rather than compared, as a step may sound further notes. A piano clip's number
    // is its note less 36.
    EXPECT_NE(std::find(at.begin(), at.end(), "piano:" + std::to_string(moon[6 + i].notes[0] - 36)), at.end()) << i;
  }
  // AutoCycle previews with this opening. Its times, 150 + 108i, never meet the first preview's,
  // so each list holds just one note: 76 gives piano:40.
  const int fur[] = {76, 75, 76, 75, 76, 71};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(by_time[150 + 108 * i], std::vector<std::string>{"piano:" + std::to_string(fur[i] - 36)}) << i;
}

TEST(AudioWorker, MusicBoxAndChordFlowPreviews) {
  EXPECT_EQ(build_mode_preview_articulation(TypingToneMode::MusicBox, PianoPieceId::Moonlight, 1).primary,
            music_box_layer(61, 0.84f * 1.02f));
  const Articulation chord = build_mode_preview_articulation(TypingToneMode::ChordFlow, PianoPieceId::FurElise, 3);
  EXPECT_EQ(chord.primary, music_box_layer(76, 0.95f));
  EXPECT_EQ(chord.second, (ArticulationLayer{LayerKind::Click, 0, 1.0f, 0.32f}));
  // Piano previews run six steps, so index 7 becomes 7 - 6 = 1.
  const Articulation piano = build_mode_preview_articulation(TypingToneMode::Piano, PianoPieceId::CanonInD, 7);
  EXPECT_EQ(piano.primary, piano_layer(76, 0.98f * 1.04f));  // index 7 wraps to the second step
  EXPECT_EQ(piano.second, piano_layer(45, 0.52f));
}
