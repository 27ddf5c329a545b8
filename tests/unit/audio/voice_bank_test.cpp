/*
 * Tests the pools of ready-made players behind the typing and cue sounds. A bank is built on the
 * simulated sink from synthetic clips, sounds are triggered by variant, layer or articulation, and
 * the sink's log shows which player sounded and at what volume and rate. Several tests call
 * clear_calls after building, so that the log starts with their own triggers. The last two remove
 * clips or make players fail, to check that pitch survives and where a missing note goes instead.
 */
#include <gtest/gtest.h>

#include "audio/voice_bank.hpp"
#include "test_support.hpp"

using namespace kivo::audio_engine;
using kivo::audio_test::heard;
using kivo::audio_test::make_test_clips;
using kivo::audio_test::names;
using kivo::platform::sim::SimAudioOutput;

// A slot is one variant or note, and its voices are separate players of the same clip. The 49
// piano slots cover notes 36 to 84, and the 30 music-box slots notes 55 to 84.
TEST(VoiceBank, BuildsEveryPoolWithItsVoices) {
  SimAudioOutput sink;
  const auto t = make_test_clips();
  NativeBank bank = NativeBank::build(sink, t.clips);
  EXPECT_EQ(bank.click_bank.slot_count(), 6u);
  EXPECT_EQ(bank.accent_bank.slot_count(), 2u);
  EXPECT_EQ(bank.chime_tick_bank.slot_count(), 1u);
  EXPECT_EQ(bank.music_box_bank.slot_count(), 30u);
  EXPECT_EQ(bank.piano_bank.slot_count(), 49u);
  ASSERT_EQ(bank.cue_banks.size(), 11u);
  EXPECT_EQ(bank.click_bank.slot(0).voices.size(), 3u);
  EXPECT_EQ(bank.accent_bank.slot(0).voices.size(), 2u);
  EXPECT_EQ(bank.piano_bank.slot(0).voices.size(), 3u);
  EXPECT_EQ(bank.music_box_bank.slot(0).voices.size(), 2u);
  EXPECT_EQ(bank.cue_banks[10].slot(0).voices.size(), 2u);
  // Slots times voices, pool by pool: 18 + 4 + 2 + 60 + 147 + 22 = 253 players.
  EXPECT_EQ(sink.player_count(), 6u * 3 + 2 * 2 + 2 + 30 * 2 + 49 * 3 + 11 * 2);
}

TEST(VoiceBank, WrapsIndexesRotatesVoicesAndClamps) {
  SimAudioOutput sink;
  const auto t = make_test_clips();
  NativeBank bank = NativeBank::build(sink, t.clips);
  sink.clear_calls();
  bank.click_bank.play_variant(7, 0.5f, 1.0f);  // 7 mod 6
  // Four plays over three voices use 0, 1, 2 and then 0 again. Rotation is kept per slot: the
  // earlier play on slot 1 does not shift where slot 2 begins.
  for (int i = 0; i < 4; ++i) bank.click_bank.play_variant(2, 0.5f, 1.0f);
  const auto plays = sink.plays();
  ASSERT_EQ(plays.size(), 5u);
  const auto& voices = bank.click_bank.slot(2).voices;
  EXPECT_EQ(plays[0].player, SimAudioOutput::id_of(*bank.click_bank.slot(1).voices[0]));
  EXPECT_EQ(plays[1].player, SimAudioOutput::id_of(*voices[0]));
  EXPECT_EQ(plays[2].player, SimAudioOutput::id_of(*voices[1]));
  EXPECT_EQ(plays[3].player, SimAudioOutput::id_of(*voices[2]));
  EXPECT_EQ(plays[4].player, SimAudioOutput::id_of(*voices[0]));

  sink.clear_calls();
  // The layer's third value is its rate and the fourth its gain, which is multiplied by the volume
  // passed in. Here 1.2 * 1.0 is capped at 0.9 and the rate of 2.0 at 1.5.
  bank.dispatch_layer({LayerKind::Click, 0, 2.0f, 1.0f}, 1.2f);   // rate-enabled pool
  bank.dispatch_layer({LayerKind::MusicBox, 5, 2.0f, 1.0f}, 0.5f);  // never changes pitch
  bank.dispatch_layer({LayerKind::Piano, 5, 0.2f, 1.0f}, -1.0f);
  const auto h = heard(sink, bank);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_FLOAT_EQ(h[0].volume, 0.9f);
  EXPECT_FLOAT_EQ(h[0].rate, 1.5f);
  EXPECT_EQ(h[1].what, "box:5");
  EXPECT_FLOAT_EQ(h[1].rate, 1.0f);
  // A negative volume becomes 0, and the play is still logged, which is why three entries are
  // expected.
  EXPECT_FLOAT_EQ(h[2].volume, 0.0f);
  // Only the click's pool gets a rate call.
  const auto calls = sink.calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const auto& c) { return c.op == kivo::platform::sim::AudioOp::SetRate; }),
            1);
}

TEST(VoiceBank, PlaysArticulationLayersFromThirdToPrimary) {
  SimAudioOutput sink;
  const auto t = make_test_clips();
  NativeBank bank = NativeBank::build(sink, t.clips);
  sink.clear_calls();
  // Layers are given primary first but sound in reverse. Note 40 is slot 40 - 36 = 4 and plays at
  // 0.25 * 0.8 = 0.2; the primary, note 60, comes last at slot 24 and full 0.8.
  bank.play_articulation(Articulation{piano_layer(60, 1.0f), piano_layer(48, 0.5f), piano_layer(40, 0.25f)}, 0.8f);
  const auto h = heard(sink, bank);
  EXPECT_EQ(names(h), (std::vector<std::string>{"piano:4", "piano:12", "piano:24"}));
  EXPECT_FLOAT_EQ(h[0].volume, 0.2f);
  EXPECT_FLOAT_EQ(h[1].volume, 0.4f);
  EXPECT_FLOAT_EQ(h[2].volume, 0.8f);
}

TEST(VoiceBank, FailedVariantKeepsItsSlotSoLaterIndexesKeepTheirPitch) {
  SimAudioOutput sink;
  const auto t = make_test_clips();
  // Every player of click variant 1 fails (attempts 3, 4, 5).
  sink.set_creation_failure([](std::size_t attempt) { return attempt >= 3 && attempt < 6; });
  // Three voices per variant, with attempts counted from 0: variant 0 takes attempts 0 to 2 and
  // variant 1 takes 3 to 5, so exactly its players fail.
  auto clicks = VariantVoiceBank::create(sink, t.clips.clicks, 3, true);
  ASSERT_EQ(clicks.slot_count(), 6u);
  // The slot stays, though empty. Dropping it would move variants 2 to 5 down by one, and in a
  // note bank that would change the pitch.
  EXPECT_TRUE(clicks.slot(1).voices.empty());
  sink.clear_calls();
  clicks.play_variant(1, 0.5f, 1.0f);  // silent, not shifted onto variant 2
  EXPECT_TRUE(sink.plays().empty());
  clicks.play_variant(2, 0.5f, 1.0f);
  ASSERT_EQ(sink.plays().size(), 1u);
  EXPECT_EQ(sink.plays()[0].player, SimAudioOutput::id_of(*clicks.slot(2).voices[0]));
}

TEST(VoiceBank, MissingPianoNotesSoundOnTheMusicBoxAtTheirOwnPitch) {
  SimAudioOutput sink;
  auto t = make_test_clips();
  t.clips.piano_roots = {};  // no piano at all
  NativeBank bank = NativeBank::build(sink, t.clips);
  // The bank still builds without piano clips; it just has no voice to play.
  EXPECT_FALSE(bank.piano_bank.has_any_voice());
  sink.clear_calls();
  // Slot numbers count up from note 55, so box:5 is 60 and box:29 is 84. Note 58 goes up an octave
  // although slot 3 would match it, so folding does not depend on the lowest slot alone.
  struct Case {
    int piano_midi;
    std::string expected;
  } cases[] = {
      {48, "box:5"},   // 48 folds to 60
      {70, "box:15"},  // within the music box's range: 70
      {58, "box:15"},  // 58 folds to 70
      {84, "box:29"},
  };
  for (const auto& c : cases) bank.dispatch_layer(piano_layer(c.piano_midi, 1.0f), 0.5f);
  const auto h = heard(sink, bank);
  // One play per case, in order, lets the loop pair them by index; stopping here on a mismatch
  // keeps it within both lists.
  ASSERT_EQ(h.size(), std::size(cases));
  for (std::size_t i = 0; i < h.size(); ++i) EXPECT_EQ(h[i].what, cases[i].expected) << cases[i].piano_midi;

  // With no music box either, the click keeps the note audible.
  t.clips.music_box_roots = {};
  // A second sink keeps the new bank's players and log apart from the first, whose ids the new
  // labels would not cover.
  SimAudioOutput sink2;
  NativeBank bare = NativeBank::build(sink2, t.clips);
  sink2.clear_calls();
  bare.dispatch_layer(piano_layer(60, 1.0f), 0.5f);
  // The last fallback gives up the pitch: note 60 comes out as the first click.
  EXPECT_EQ(names(heard(sink2, bare)), std::vector<std::string>{"click:0"});
}
