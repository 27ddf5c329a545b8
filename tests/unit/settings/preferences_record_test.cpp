/*
 * Checks the path a stored preferences record takes from JSON text to a record and back.
 * json::parse and read_preferences give either a whole record or an error, sanitized then repairs
 * values that were readable but unusable, and the two writers turn the record into text again. The
 * stages are tested apart: an idle threshold of 300 must fail the read, while 255 reads without
 * error and is only lowered by sanitising. The tests share no state and need no order among
 * themselves.
 */
#include <gtest/gtest.h>

#include <regex>

#include "settings/preferences_json.hpp"
#include "support/json.hpp"

namespace kivo::user_settings {
namespace {

// The text must be well-formed JSON. The parse check only records a failure and the value is
// dereferenced right after it, so cases may be wrong in type or range but not in syntax.
json::Result<StoredUserPreferences> read_text(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return read_preferences(*v);
}

// A failed read is recorded against the running test and answered with a default-constructed
// record, so the caller's later comparisons still have something to work on.
StoredUserPreferences read_ok(std::string_view text) {
  auto r = read_text(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : StoredUserPreferences{};
}

TEST(PreferencesRead, MistypedOrOutOfRangeValuesFailTheWholeRecord) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  // 300 exceeds 255, the top of an 8-bit field, and must be refused, not wrapped to 44. A u32
  // refuses 2.0 even though its value is whole, and " beta" is refused here although
  // release_channel_from_name would trim it. The last array has 13 elements, one more than the
  // record's 12 fields.
  const Case cases[] = {
      {R"({"magicOptimize": null})", "struct MagicOptimizeSettings"},
      {R"({"onboarding": 3})", "struct OnboardingState"},
      {R"({"magicOptimize": {"stats": "x"}})", "struct MagicOptimizeStats"},
      {R"({"autoPerchEnabled": 1})", "expected a boolean"},
      {R"({"schemaVersion": 2.0})", "u32"},
      {R"({"schemaVersion": -1})", "u32"},
      {R"({"magicOptimize": {"idleThresholdSecs": 300}})", "u8"},
      {R"({"releaseChannel": "Beta"})", "unknown variant"},
      {R"({"releaseChannel": " beta"})", "unknown variant"},
      {R"({"customUpdateEndpoint": null})", "string"},
      {R"({"preferredRimRatios": {"a": "0.5"}})", ""},
      {R"({"audio": {"typingVolume": "loud"}})", ""},
      {"null", "struct StoredUserPreferences"},
      {"[2,true,true,true,{},{},{},\"stable\",\"\",\"abcdefgh\",{},null,\"extra\"]", ""},
  };
  for (const Case& c : cases) {
    auto r = read_text(c.text);
    // Asserting, not expecting, leaves the test when a record was read, because the next line asks
    // for an error that would not exist.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << c.text << " -> " << r.error().message;
  }
}

TEST(PreferencesRead, MissingKeysDefaultUnknownKeysAreIgnoredAndAnIdIsMadeOnlyWhenAbsent) {
  auto a = read_ok("{}");
  auto b = read_ok(R"({"someday": [1, 2], "audio": {"volumeKnob": 3}})");
  // 36 characters are the 32 hex digits and 4 hyphens of a UUID.
  EXPECT_EQ(a.installClientId.size(), 36u);
  EXPECT_NE(a.installClientId, b.installClientId);
  // The ids made for the two reads are the one difference allowed, so they are levelled before the
  // whole records are compared.
  b.installClientId = a.installClientId;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.magicOptimize, MagicOptimizeSettings{});
  EXPECT_TRUE(a.clientProfile.is_null());

  // A given id is kept as it is, however short; sanitising deals with it.
  EXPECT_EQ(read_ok(R"({"installClientId": ""})").installClientId, "");
  // Null stands for "no version" in this optional field, whereas null in customUpdateEndpoint
  // fails the read.
  EXPECT_EQ(read_ok(R"({"onboarding": {"completedVersion": null}})").onboarding.completedVersion, std::nullopt);
}

// An array fills the fields by position, in the order the writers list them, and may stop early:
// [3] sets only schemaVersion and the rest take their defaults.
TEST(PreferencesRead, ArrayFormAndNamedEnumObjects) {
  auto r = read_ok("[3]");
  EXPECT_EQ(r.schemaVersion, 3u);
  EXPECT_TRUE(r.autoClearOnOpen);
  EXPECT_EQ(r.installClientId.size(), 36u);

  // The nested arrays work the same way: true, false, 12 and "Alt+P" land in enabled,
  // consentGranted, idleThresholdSecs and shortcut. The outer list ends at the tenth field, the
  // id.
  auto full = read_ok(R"([2,false,true,true,{},[true,false,12,"Alt+P"],["skipped","1.0",5],"beta","","abcdefgh"])");
  EXPECT_FALSE(full.autoClearOnOpen);
  EXPECT_FALSE(full.magicOptimize.consentGranted);
  EXPECT_TRUE(full.magicOptimize.enabled);
  EXPECT_EQ(full.magicOptimize.shortcut, "Alt+P");
  EXPECT_EQ(full.magicOptimize.idleThresholdSecs, 12);
  EXPECT_EQ(full.onboarding.status, OnboardingStatus::Skipped);
  EXPECT_EQ(full.releaseChannel, ReleaseChannel::Beta);
  EXPECT_EQ(full.installClientId, "abcdefgh");

  // An enum value may also be an object whose key names the variant and whose value is null.
  EXPECT_EQ(read_ok(R"({"releaseChannel": {"beta": null}, "audio": {"typingToneMode": {"piano": null}}})").releaseChannel,
            ReleaseChannel::Beta);
}

TEST(PreferencesSanitize, MagicSettingsAreClampedTrimmedAndDefaulted) {
  struct Case {
    const char* magic;
    MagicOptimizeSettings expected;
  };
  // Starts from default settings, so the fields it takes no argument for, such as the flags and
  // stats, must come through sanitising unchanged.
  auto m = [](std::uint8_t idle, const char* shortcut, const char* role, const char* thinking, const char* triage) {
    MagicOptimizeSettings s;
    s.idleThresholdSecs = idle;
    s.shortcut = shortcut;
    s.defaultRole = role;
    s.thinkingMode = thinking;
    s.triageMode = triage;
    return s;
  };
  // Idle thresholds are clamped to 5..30, so 0 becomes 5 and 255 becomes 30. Modes are trimmed but
  // matched by exact case: " deep " is kept as "deep", while "Deep" falls back to "auto". A role
  // is not checked against known names, so "no_such_role" survives.
  const Case cases[] = {
      {R"({"idleThresholdSecs": 0})", m(5, "Alt+E", "auto", "auto", "auto")},
      {R"({"idleThresholdSecs": 255})", m(30, "Alt+E", "auto", "auto", "auto")},
      {R"({"thinkingMode": " deep ", "triageMode": "OFF"})", m(10, "Alt+E", "auto", "deep", "auto")},
      {R"({"thinkingMode": "Deep", "triageMode": " off"})", m(10, "Alt+E", "auto", "auto", "off")},
      {R"({"thinkingMode": "", "shortcut": "   ", "defaultRole": "\t"})", m(10, "Alt+E", "auto", "auto", "auto")},
      {R"({"shortcut": " Alt+K ", "defaultRole": " no_such_role "})", m(10, "Alt+K", "no_such_role", "auto", "auto")},
  };
  for (const Case& c : cases) {
    auto p = sanitized(read_ok(std::string(R"({"magicOptimize": )") + c.magic + "}"));
    EXPECT_EQ(p.magicOptimize, c.expected) << c.magic;
  }
}

TEST(PreferencesSanitize, EndpointIdVersionAndVolumes) {
  const std::string host = "https://";
  struct Case {
    std::string endpoint;
    std::string expected;
  };
  // The prefix has 8 characters, so 504 more reach 512, the longest endpoint kept; 505 makes 513
  // and the endpoint is cleared. The scheme is matched without regard to case, yet the text keeps
  // its own spelling.
  const Case endpoints[] = {
      {host + std::string(504, 'a'), host + std::string(504, 'a')},
      {host + std::string(505, 'a'), ""},
      {"http://example.com/m.json", ""},
      {"  HTTPS://Example.com/M.json ", "HTTPS://Example.com/M.json"},
      {"   ", ""},
  };
  for (const Case& c : endpoints) {
    StoredUserPreferences p = default_preferences();
    p.customUpdateEndpoint = c.endpoint;
    EXPECT_EQ(sanitized(p).customUpdateEndpoint, c.expected) << c.endpoint.size();
  }

  // One below and one above the accepted 8..80 characters: the id is replaced by a new one.
  for (std::size_t len : {7u, 81u}) {
    StoredUserPreferences p;
    p.installClientId = std::string(len, 'x');
    EXPECT_EQ(sanitized(p).installClientId.size(), 36u) << len;
  }
  // With the space and newline the raw lengths are 10 and 82, so the second passes only if
  // trimming comes before the length check.
  for (std::size_t len : {8u, 80u}) {
    StoredUserPreferences p;
    p.installClientId = " " + std::string(len, 'x') + "\n";
    EXPECT_EQ(sanitized(p).installClientId, std::string(len, 'x')) << len;
  }

  // -1 is clamped to 0, but 1e39 lies beyond the largest float (about 3.4e38) and falls back to
  // the default 0.58 instead of being clamped to 1.
  auto p = sanitized(read_ok(
      R"({"schemaVersion": 7, "installClientId": "abcdefgh", "onboarding": {"completedVersion": "   "},
          "audio": {"typingVolume": -1, "interactionVolume": 1e39}})"));
  EXPECT_EQ(p.schemaVersion, 2u);
  EXPECT_EQ(p.onboarding.completedVersion, std::nullopt);
  EXPECT_EQ(p.audio.typingVolume, 0.0f);
  EXPECT_EQ(p.audio.interactionVolume, 0.58f);
  EXPECT_EQ(sanitized(read_ok(R"({"audio": {"typingVolume": 2}})")).audio.typingVolume, 1.0f);
}

TEST(PreferencesSanitize, RimRatiosAreTrimmedClampedAndCappedAtTheSmallestKeys) {
  // " a" and "a" trim to the same key. In sorted order " a" comes first, and the value of the
  // later "a", 0.7, is the one that stays. Keys that are blank after trimming are dropped.
  auto p = sanitized(read_ok(R"({"preferredRimRatios": {"a": 0.7, " a": 0.2, "low": -0.5, "high": 1.5, "": 0.3, "  ": 0.4}})"));
  const std::map<std::string, double> expected{{"a", 0.7}, {"high", 1.0}, {"low", 0.0}};
  EXPECT_EQ(p.preferredRimRatios, expected);

  StoredUserPreferences many;
  // Counting from 100 keeps the numbers at three digits, so text order equals numeric order: of
  // app100 to app169 the first 64 end at app163.
  for (int i = 0; i < 70; ++i) many.preferredRimRatios["app" + std::to_string(100 + i)] = 0.5;
  auto capped = sanitized(many).preferredRimRatios;
  ASSERT_EQ(capped.size(), 64u);
  EXPECT_EQ(capped.begin()->first, "app100");
  EXPECT_EQ(capped.rbegin()->first, "app163");
}

TEST(PreferencesSanitize, IsIdempotentAndLeavesFlagsAndProfileAlone) {
  auto once = sanitized(read_ok(
      R"({"autoPerchEnabled": false, "releaseChannel": "beta", "magicOptimize": {"idleThresholdSecs": 2, "thinkingMode": " direct "},
          "clientProfile": {"b": [3, {"z": 1, "y": 2}], "a": " untouched "}, "preferredRimRatios": {" x ": 3}})"));
  // The first pass already turned idle 2 into 5 and trimmed the mode and the ratio key. The id
  // made during the read must also survive the second pass, or the records would differ.
  EXPECT_EQ(sanitized(once), once);
  EXPECT_FALSE(once.autoPerchEnabled);
  EXPECT_EQ(json::write(once.clientProfile), R"({"a":" untouched ","b":[3,{"y":2,"z":1}]})");
}

TEST(ReleaseChannelName, IsTrimmedAndAsciiCaseInsensitive) {
  EXPECT_EQ(release_channel_from_name("  BeTa "), ReleaseChannel::Beta);
  EXPECT_EQ(release_channel_from_name("stable"), ReleaseChannel::Stable);
  for (const char* none : {"", "   ", "gamma", "stable!", "b eta"}) EXPECT_EQ(release_channel_from_name(none), std::nullopt) << none;
}

TEST(PreferencesWrite, PrettyAndCompactFormsHoldEveryKeyInOrder) {
  StoredUserPreferences p;
  p.installClientId = "abcdefgh-1";
  // Notes is given first but Mail is written first: the map sorts its keys, and the profile's keys
  // come out sorted too.
  p.preferredRimRatios = {{"Notes", 0.25}, {"Mail", 1.0}};
  p.clientProfile = *json::parse(R"({"modelSettings": {"providerMode": "custom"}, "locale": "en"})");
  EXPECT_EQ(to_pretty_json(p), R"({
  "schemaVersion": 2,
  "autoClearOnOpen": true,
  "agentBridgeEnabled": true,
  "autoPerchEnabled": true,
  "audio": {
    "enabled": true,
    "typingSoundEnabled": true,
    "streamSoundEnabled": false,
    "typingToneMode": "pebble",
    "pianoPiece": "fur_elise",
    "typingVolume": 0.42,
    "interactionVolume": 0.58
  },
  "magicOptimize": {
    "enabled": true,
    "consentGranted": false,
    "idleThresholdSecs": 10,
    "shortcut": "Alt+E",
    "defaultRole": "auto",
    "thinkingMode": "auto",
    "triageMode": "auto",
    "stats": {
      "exposures": 0,
      "triggered": 0,
      "succeeded": 0,
      "fallbackCopied": 0,
      "undone": 0,
      "autoMuted": 0
    }
  },
  "onboarding": {
    "status": "pending",
    "completedVersion": null,
    "updatedAtMs": 0
  },
  "releaseChannel": "stable",
  "customUpdateEndpoint": "",
  "installClientId": "abcdefgh-1",
  "preferredRimRatios": {
    "Mail": 1.0,
    "Notes": 0.25
  },
  "clientProfile": {
    "locale": "en",
    "modelSettings": {
      "providerMode": "custom"
    }
  }
})");
  const std::string compact = to_compact_json(p);
  EXPECT_NE(compact.find(R"("typingVolume":0.42,"interactionVolume":0.58})"), std::string::npos);
  // What is written reads back to the same record.
  EXPECT_EQ(to_compact_json(read_ok(compact)), compact);
}

TEST(InstallClientId, IsUuidShapedAndDistinctEvenWithoutAClock) {
  // The fixed 4 is the UUID version digit and [89ab] the variant digit of a random UUID.
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // Without a clock the other two arguments must tell ids apart: equal inputs repeat the id, and
  // changing either one changes it.
  const std::string a = install_client_id_from(std::nullopt, 42, 0);
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_EQ(a, install_client_id_from(std::nullopt, 42, 0));
  EXPECT_NE(a, install_client_id_from(std::nullopt, 42, 1));
  EXPECT_NE(a, install_client_id_from(std::nullopt, 43, 0));
  const std::string live1 = generate_install_client_id(), live2 = generate_install_client_id();
  EXPECT_TRUE(std::regex_match(live1, shape)) << live1;
  EXPECT_NE(live1, live2);
}

}  // namespace
}  // namespace kivo::user_settings
