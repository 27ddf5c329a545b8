/*
 * Covers how the two API keys are masked, written to the vault file and mirrored in the keychain.
 * A save trims and seals the keys, writes a temporary file and then puts it in the vault's place;
 * a load unseals them and lets a keychain value that is not blank win. The vault is the copy that
 * must succeed, while the keychain may refuse without failing the save. Damaged input yields empty
 * keys rather than errors.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_log.hpp"
#include "platform/sim/sim_services.hpp"
#include "settings/credential_store.hpp"
#include "settings_fixture.hpp"
#include "support/unicode.hpp"

namespace kivo::credential_store {
namespace {

using settings_testing::file_mode;
using settings_testing::read_file;
using settings_testing::TempDir;
using settings_testing::write_file;

// Worked through for the one-letter key checked last: 0x61 ^ 0xA7 is 0xC6, 31 * 81 is 2511, which
// leaves 0xCF modulo 256, and 0xC6 ^ 0xCF gives 09.
TEST(VaultMasking, RoundTripsTrimmedKeysOfAnyLength) {
  for (std::string key : {std::string("sk-1"), std::string("  sk-with-spaces \n"), std::string(130, 'k') + "ключ🔑", std::string()}) {
    const std::string sealed = seal_secret(key);
    const std::string expected(support::trim_white_space(key));
    // Each byte takes two hex digits, and the count is in bytes, not characters: the long key has
    // 130 + 8 + 4 = 142 bytes and seals to 284 digits.
    EXPECT_EQ(sealed.size(), expected.size() * 2) << key;
    EXPECT_EQ(sealed.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(unseal_secret(sealed), expected) << key;
  }
  // The mask depends on the position; the key repeats from its first character at byte 48.
  const std::string a = seal_secret(std::string(49, 'a'));
  EXPECT_NE(a.substr(0, 2), a.substr(2, 2));
  // First byte: 0x61 ^ 0xA7 ^ ((0 + 31 * 'Q') mod 256).
  EXPECT_EQ(seal_secret("a"), "09");
}

TEST(VaultMasking, MalformedHexUnsealsToEmpty) {
  // Six characters seal to 12 digits, so dropping the first digit below leaves an odd count. One
  // bad pair spoils the whole value; no partial key is returned.
  const std::string sealed = seal_secret("sk-abc");
  std::string upper = sealed;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(unseal_secret(upper), "sk-abc");
  EXPECT_EQ(unseal_secret("  " + sealed + " "), "sk-abc");
  // "97" unmasks to the byte 0xFF, which is not UTF-8.
  for (std::string bad : {sealed.substr(1), sealed.substr(0, 4) + "zz", std::string("   "), std::string("97")})
    EXPECT_EQ(unseal_secret(bad), "") << bad;
}

class VaultFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  platform::sim::CallLog log;
  // Takes log in its initialiser, so log must be declared first.
  platform::sim::SimKeychain keychain{log};
  // Names no keychain, so saves and loads use the vault alone.
  KeychainUse off;
  KeychainUse on{&keychain, "com.kivotovli.kivo.credentials"};
};

TEST_F(VaultFileTest, SaveWritesAnOwnerOnlyPrettyVaultThatLoadsBack) {
  ASSERT_TRUE(save_credentials(dir.path(), {" sk-deep ", ""}, off).ok());
  EXPECT_EQ(read_file(dir / kVaultFileName),
            "{\n  \"version\": 2,\n  \"deepseekHex\": \"" + seal_secret("sk-deep") + "\",\n  \"customHex\": \"\"\n}");
  EXPECT_EQ(file_mode(dir / kVaultFileName), 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir / kVaultTempName));
  EXPECT_EQ(load_credentials(dir.path(), off), (ApiCredentials{"sk-deep", ""}));
}

TEST_F(VaultFileTest, StaleTempFileIsReplacedNotReused) {
  // A leftover temp file (or a link planted there) must not lend the vault its mode or target.
  write_file(dir / "elsewhere", "keep");
  // Writing through this link would overwrite elsewhere and leave the vault a link, so the save
  // has to remove it first.
  std::filesystem::create_symlink(dir / "elsewhere", dir / kVaultTempName);
  ASSERT_TRUE(save_credentials(dir.path(), {"sk-1", "ck-2"}, off).ok());
  EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
  EXPECT_EQ(file_mode(dir / kVaultFileName), 0600u);
  EXPECT_EQ(load_credentials(dir.path(), off), (ApiCredentials{"sk-1", "ck-2"}));
}

TEST_F(VaultFileTest, MalformedVaultsLoadAsEmptyKeys) {
  const std::string deep = seal_secret("sk-d");
  struct Case {
    std::string text;
    ApiCredentials expected;
  };
  // A missing version or a repeated key discards the whole vault, while an absent or damaged key
  // field costs only that key. The version must be there, but 9 is read like 2, and unknown fields
  // are ignored.
  const Case cases[] = {
      {R"({"deepseekHex": ")" + deep + R"("})", {}},                                      // no version
      {R"({"version": 9, "deepseekHex": ")" + deep + R"("})", {"sk-d", ""}},              // no customHex
      {R"({"version": 2, "deepseekHex": ")" + deep + R"(", "deepseekHex": ""})", {}},    // duplicate key
      {R"({"version": 2, "deepseekHex": "abc", "customHex": ")" + deep + R"("})", {"", "sk-d"}},
      {R"({"version": 2, "extra": true, "customHex": ")" + deep + R"("})", {"", "sk-d"}},
      {"[2]", {}},
      {"not json", {}},
  };
  for (const Case& c : cases) {
    write_file(dir / kVaultFileName, c.text);
    EXPECT_EQ(load_credentials(dir.path(), off), c.expected) << c.text;
  }
}

TEST_F(VaultFileTest, KeychainHoldsASecondCopyAndWinsWhenNotBlank) {
  ASSERT_TRUE(save_credentials(dir.path(), {"sk-vault", "ck-vault"}, on).ok());
  EXPECT_EQ(*keychain.get(on.service, kDeepseekAccount).value(), "sk-vault");

  ASSERT_TRUE(keychain.set(on.service, kDeepseekAccount, "sk-keychain").ok());
  // A blank keychain item does not count as a key, so the load falls back to the vault for this
  // one.
  ASSERT_TRUE(keychain.set(on.service, kCustomAccount, "   ").ok());
  EXPECT_EQ(load_credentials(dir.path(), on), (ApiCredentials{"sk-keychain", "ck-vault"}));
  EXPECT_EQ(load_credentials(dir.path(), off), (ApiCredentials{"sk-vault", "ck-vault"}));

  // Clearing a key deletes its keychain item.
  ASSERT_TRUE(save_credentials(dir.path(), {"sk-vault", ""}, on).ok());
  // The lookup itself succeeds and holds no value, which tells a deleted item from one stored as
  // an empty string.
  EXPECT_FALSE(keychain.get(on.service, kCustomAccount).value().has_value());
}

TEST_F(VaultFileTest, RefusingKeychainDoesNotFailTheSave) {
  keychain.set_unavailable(true);
  ASSERT_TRUE(save_credentials(dir.path(), {"sk-1", ""}, on).ok());
  EXPECT_EQ(load_credentials(dir.path(), on), (ApiCredentials{"sk-1", ""}));
}

TEST_F(VaultFileTest, UnwritableDirectoryReportsTheStep) {
  write_file(dir / "file", "x");
  // The parent is a regular file, so no folder can be made below it.
  auto r = save_credentials(dir / "file" / "sub", {"sk", ""}, off);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to create credential vault directory: ", 0), 0u) << r.error();

  std::filesystem::create_directory(dir / kVaultFileName);
  // A folder with something in it now stands where the vault belongs, so the temporary file can be
  // written but not moved into place. It must be gone again after the failure.
  std::filesystem::create_directory(dir / kVaultFileName / "occupied");
  r = save_credentials(dir.path(), {"sk", ""}, off);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to commit credential vault: ", 0), 0u) << r.error();
  EXPECT_FALSE(std::filesystem::exists(dir / kVaultTempName));
}

TEST(KeychainSwitch, OnlyExactlyOneTurnsItOn) {
  EXPECT_TRUE(keychain_switch_on(std::string("1")));
  // The value is compared as it stands: no trimming, no other words for yes, no reading it as a
  // number.
  for (auto v : {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("true"),
                 std::optional<std::string>(" 1"), std::optional<std::string>("01")})
    EXPECT_FALSE(keychain_switch_on(v));
}

}  // namespace
}  // namespace kivo::credential_store
