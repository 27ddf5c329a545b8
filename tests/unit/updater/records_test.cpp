/*
 * Pins the JSON form of the records used by the update commands. The offer is both written and
 * read back, while the check result, install result, progress and configuration status are only
 * written. Expected texts are compared whole, so renaming, reordering or dropping a member fails
 * here.
 */
#include <gtest/gtest.h>

#include "support/json.hpp"
#include "updater/update_commands.hpp"
#include "updater/update_records.hpp"

namespace kivo::app_updater {
namespace {

// Every optional field is filled and the channel is not the default one, so a field lost in the
// round trip shows up as a difference. isRollback keeps its default of false.
AppUpdateInfo sample_offer() {
  AppUpdateInfo i;
  i.version = "2.2.0";
  i.currentVersion = "2.1.7";
  i.notes = "Notes\nline 2";
  i.pubDate = "2026-12-01";
  i.downloadUrl = "https://dl/a";
  i.fallbackUrls = {"https://m1/a", "https://m2/a"};
  i.signature = "sig";
  i.mandatory = true;
  i.minSupportedVersion = "2.0.0";
  i.channel = ReleaseChannel::Beta;
  i.endpointUsed = "https://e/m.json";
  i.fallbackBrowserUrl = "https://p/#download";
  return i;
}

// Returns the bare message without position details, or an empty string when the document is read
// successfully.
std::string error_of(std::string_view doc) {
  auto r = json::read<AppUpdateInfo>(doc);
  return r ? "" : r.error().message;
}

TEST(UpdateRecords, OfferRoundTripsAndIsWrittenInOrder) {
  AppUpdateInfo offer = sample_offer();
  std::string text = json::to_string(offer);
  EXPECT_EQ(text,
            R"({"version":"2.2.0","currentVersion":"2.1.7","notes":"Notes\nline 2","pubDate":"2026-12-01",)"
            R"("downloadUrl":"https://dl/a","fallbackUrls":["https://m1/a","https://m2/a"],"signature":"sig",)"
            R"("mandatory":true,"minSupportedVersion":"2.0.0","isRollback":false,"channel":"beta",)"
            R"("endpointUsed":"https://e/m.json","fallbackBrowserUrl":"https://p/#download"})");
  auto back = json::read<AppUpdateInfo>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, offer);

  // The same offer is also readable as an array of its 13 values, which must follow the order of
  // the written members.
  auto array = json::read<AppUpdateInfo>(
      R"(["2.2.0","2.1.7","Notes\nline 2","2026-12-01","https://dl/a",["https://m1/a","https://m2/a"],"sig",true,"2.0.0",false,"beta","https://e/m.json","https://p/#download"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, offer);
}

// The shared base lacks endpointUsed and fallbackBrowserUrl, so each document adds them or leaves
// one out to show that it is required. A missing fallbackUrls becomes an empty list, a null
// pubDate counts as absent, and the unknown rolloutBucket is ignored.
TEST(UpdateRecords, ReadingTheOfferArgument) {
  std::string base = R"("version":"2","currentVersion":"1","notes":"","downloadUrl":"u","signature":"s",)"
                     R"("mandatory":false,"isRollback":false,"channel":"stable")";
  auto relaxed = json::read<AppUpdateInfo>("{" + base + R"(,"endpointUsed":"e","fallbackBrowserUrl":"f","pubDate":null,"rolloutBucket":7})");
  ASSERT_TRUE(relaxed) << relaxed.error().text();
  EXPECT_TRUE(relaxed->fallbackUrls.empty());
  EXPECT_FALSE(relaxed->pubDate);

  EXPECT_EQ(error_of("{" + base + R"(,"fallbackBrowserUrl":"f"})"), "missing field `endpointUsed`");
  EXPECT_EQ(error_of("{" + base + R"(,"endpointUsed":"e"})"), "missing field `fallbackBrowserUrl`");
  std::string beta = "{" + base + R"(,"endpointUsed":"e","fallbackBrowserUrl":"f"})";
  // The length 8 covers the six letters of the word and its two quotes. The capitalised
  // replacement is refused because channel names are case-sensitive.
  beta.replace(beta.find("\"stable\""), 8, "\"Beta\"");
  EXPECT_EQ(error_of(beta), "unknown variant `Beta`, expected one of `stable`, `beta`");
  EXPECT_EQ(error_of("{" + base + R"(,"endpointUsed":null,"fallbackBrowserUrl":"f"})"),
            "invalid type: null, expected a string");
  EXPECT_EQ(error_of("{" + base + R"(,"endpointUsed":"e","fallbackBrowserUrl":"f","notes":"again"})"),
            "duplicate field `notes`");
  EXPECT_EQ(error_of(R"(["2"])"), "invalid length 1, expected struct AppUpdateInfo with 13 elements");
}

// Absent optional values are written as null, so the set of keys stays the same whatever the
// outcome. Fields not assigned here show their defaults.
TEST(UpdateRecords, ResultsAndProgressWriteNulls) {
  AppUpdateProgressPayload streaming{"downloading", 4096, std::nullopt, std::nullopt};
  EXPECT_EQ(json::to_string(streaming), R"({"phase":"downloading","downloadedBytes":4096,"totalBytes":null,"percent":null})");
  AppUpdateCheckResult check;
  check.currentVersion = "2.1.7";
  check.rolloutBucket = 42;
  check.checkedAtMs = 1700000000123;
  EXPECT_EQ(json::to_string(check),
            R"({"available":false,"currentVersion":"2.1.7","channel":"stable","rolloutBucket":42,)"
            R"("checkedAtMs":1700000000123,"update":null,"errorCode":null,"errorMessage":null})");
  AppUpdateInstallResult install;
  install.message = "m";
  EXPECT_EQ(json::to_string(install),
            R"({"ok":false,"installedVersion":null,"stagedPath":null,"requiresManualDownload":false,)"
            R"("fallbackBrowserUrl":null,"errorCode":null,"message":"m"})");
  // Unlike ok and available above, canWriteAppBundle starts out true, so code that finds the
  // bundle unwritable has to clear it.
  AppUpdateConfigStatus status;
  status.currentVersion = "2.1.7";
  EXPECT_EQ(json::to_string(status),
            R"({"currentVersion":"2.1.7","channel":"stable","customUpdateEndpoint":"","installClientId":"",)"
            R"("rolloutBucket":0,"primaryEndpoint":"","fallbackEndpoint":"","canWriteAppBundle":true})");
}

}  // namespace
}  // namespace kivo::app_updater
