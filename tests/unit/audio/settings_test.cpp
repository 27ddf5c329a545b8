/*
 * Checks how audio settings are read from and written to JSON, and the helpers that tidy values
 * afterwards. Reading is strict about types and names but lenient about absent fields, which take
 * their defaults. It keeps a finite volume outside 0 to 1 as it stands; sanitize_volumes is the
 * separate step that brings volumes into range. Enum names follow two rules: exact in JSON,
 * trimmed in the from_name helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/audio_settings_json.hpp"
#include "support/json_writer.hpp"

using namespace kivo::audio_engine;

namespace {

// A failed read gives a false result, so the tests assert on it before dereferencing.
kivo::json::Result<AudioSettings> read(std::string_view text) { return kivo::json::read<AudioSettings>(text); }

}  // namespace

// "volume" is not one of the keys written out below, so its 0.1 must not land in either volume.
// "[]" is the positional form with each field left out.
TEST(AudioSettingsJson, EmptyObjectAndUnknownKeysGiveDefaults) {
  for (const char* text : {"{}", R"({"volume": 0.1})", "[]"}) {
    auto r = read(text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r, AudioSettings{}) << text;
  }
}

// Floats are written in their shortest form: 0.42f widened to double would print as 0.41999998 and
// more digits.
TEST(AudioSettingsJson, WritesKeysInOrderWithShortFloats) {
  EXPECT_EQ(kivo::json::write(kivo::json::Codec<AudioSettings>::encode(AudioSettings{})),
            R"({"enabled":true,"typingSoundEnabled":true,"streamSoundEnabled":false,"typingToneMode":"pebble",)"
            R"("pianoPiece":"fur_elise","typingVolume":0.42,"interactionVolume":0.58})");
}

TEST(AudioSettingsJson, RoundTripsEveryField) {
  // Each value differs from its default, so a field lost on the way out or in would fall back and
  // break the comparison.
  AudioSettings s{false, false, true, TypingToneMode::ChordFlow, PianoPieceId::AutoCycle, 0.1f, 0.9f};
  auto r = read(kivo::json::write(kivo::json::Codec<AudioSettings>::encode(s)));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, s);
}

TEST(AudioSettingsJson, ReadsAlternativeForms) {
  // An enum may also be an object whose single key is the name and whose value is null.
  auto obj = read(R"({"pianoPiece": {"ode_to_joy": null}, "typingToneMode": {"music_box": null}})");
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->pianoPiece, PianoPieceId::OdeToJoy);
  EXPECT_EQ(obj->typingToneMode, TypingToneMode::MusicBox);

  // An array fills the fields in the order they are written, so the fourth entry is the tone mode;
  // the missing piano piece takes its default.
  auto arr = read(R"([false, true, true, "piano"])");
  ASSERT_TRUE(arr);
  EXPECT_FALSE(arr->enabled);
  EXPECT_TRUE(arr->streamSoundEnabled);
  EXPECT_EQ(arr->typingToneMode, TypingToneMode::Piano);
  EXPECT_EQ(arr->pianoPiece, PianoPieceId::FurElise);

  auto integer = read(R"({"typingVolume": 1, "interactionVolume": 2})");
  ASSERT_TRUE(integer);
  EXPECT_EQ(integer->typingVolume, 1.0f);
  EXPECT_EQ(integer->interactionVolume, 2.0f);  // reading does not clamp
}

// Names must match exactly, with no trimming or case folding. The object form fails with a
// non-null value or a second key, and the array fails at eight entries because there are seven
// fields. A null is not taken as an absent field.
TEST(AudioSettingsJson, RejectsWrongTypesAndNames) {
  for (const char* text : {
           R"({"enabled": null})",
           R"({"enabled": 1})",
           R"({"typingVolume": "0.5"})",
           R"({"typingVolume": null})",
           R"({"pianoPiece": "Fur_Elise"})",
           R"({"pianoPiece": " fur_elise"})",
           R"({"typingToneMode": "music box"})",
           R"({"pianoPiece": {"ode_to_joy": 1}})",
           R"({"pianoPiece": {"ode_to_joy": null, "x": null}})",
           R"([true, true, false, "pebble", "fur_elise", 0.4, 0.5, 1])",
           R"("pebble")",
       }) {
    EXPECT_FALSE(read(text)) << text;
  }
}

// Finite values are clamped to 0 to 1, while NaN and infinity become the defaults: infinity gives
// 0.58, not the 1 that clamping would give.
TEST(AudioSettings, SanitizeVolumes) {
  struct Case {
    float in_typing, in_interaction, typing, interaction;
  } cases[] = {
      {2.0f, -1.0f, 1.0f, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.42f, 0.58f},
      {0.3f, 0.7f, 0.3f, 0.7f},
  };
  for (const auto& c : cases) {
    AudioSettings s;
    s.typingVolume = c.in_typing;
    s.interactionVolume = c.in_interaction;
    const AudioSettings out = sanitize_volumes(s);
    EXPECT_EQ(out.typingVolume, c.typing);
    EXPECT_EQ(out.interactionVolume, c.interaction);
  }
  // 1e300 reads as infinity and becomes the default.
  auto r = read(R"({"interactionVolume": 1e300})");
  ASSERT_TRUE(r);
  EXPECT_EQ(sanitize_volumes(*r).interactionVolume, 0.58f);
}

// Trimming covers the ideographic space (U+3000) and the no-break space (U+00A0) at the ends. A
// space inside a name stays and makes it unknown, and an empty name gives no value.
TEST(AudioSettings, FromNameTrimsUnicodeSpaceButKeepsCase) {
  EXPECT_EQ(piece_from_name(" \tauto_cycle\n"), PianoPieceId::AutoCycle);
  EXPECT_EQ(piece_from_name("\u3000ode_to_joy\u00a0"), PianoPieceId::OdeToJoy);
  EXPECT_EQ(piece_from_name("AUTO_CYCLE"), std::nullopt);
  EXPECT_EQ(tone_mode_from_name("music box"), std::nullopt);
  EXPECT_EQ(tone_mode_from_name(" chord_flow "), TypingToneMode::ChordFlow);
  EXPECT_EQ(tone_mode_from_name(""), std::nullopt);
}
