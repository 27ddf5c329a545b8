#include "settings/credential_store.hpp"

#include <mutex>
#include <system_error>

#include "support/files.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "support/unicode.hpp"

namespace kivo::credential_store::vault {
struct VaultFile {
  std::uint32_t version = 2;
  std::string deepseekHex;
  std::string customHex;
};
}  // namespace kivo::credential_store::vault

template <>
struct kivo::json::Codec<kivo::credential_store::vault::VaultFile> : kivo::json::Record<kivo::credential_store::vault::VaultFile> {
  using S = kivo::credential_store::vault::VaultFile;
  static constexpr std::string_view name = "CredentialVault";
  static constexpr auto fields = std::make_tuple(kivo::json::field("version", &S::version),
                                                 kivo::json::field("deepseekHex", &S::deepseekHex).defaulted(),
                                                 kivo::json::field("customHex", &S::customHex).defaulted());
};

namespace kivo::credential_store {
using vault::VaultFile;
namespace {

constexpr std::string_view kMaskKey = "Qorvex.Hibiscus.Drumline.Obsidyan.r9.Fjordwatch7";
static_assert(kMaskKey.size() == 48);

// One vault writer at a time: every save goes through the same temp name.
std::mutex g_vault_mutex;

std::uint8_t mask_byte(std::size_t i) {
  const auto r = static_cast<std::uint8_t>(((i & 0x1F) << 3) | ((i >> 5) & 7));
  const auto k = static_cast<std::uint8_t>(kMaskKey[i % kMaskKey.size()]);
  return static_cast<std::uint8_t>(r + 31u * k);
}

std::string trimmed(std::string_view s) { return std::string(support::trim_white_space(s)); }

// A keychain value that is non-blank replaces `current`.
void prefer_keychain(const KeychainUse& keychain, std::string_view account, std::string& current) {
  auto item = keychain.store->get(keychain.service, account);
  if (!item.ok() || !item.value()) return;
  const std::string& value = *item.value();
  if (!support::is_valid_utf8(value) || support::trim_white_space(value).empty()) return;
  current = value;
}

void mirror_to_keychain(const KeychainUse& keychain, std::string_view account, const std::string& key) {
  // A keychain that refuses does not fail the save: the vault still holds the key.
  if (key.empty())
    (void)keychain.store->remove(keychain.service, account);
  else
    (void)keychain.store->set(keychain.service, account, key);
}

}  // namespace

bool ApiCredentials::has_any_key() const {
  return !support::trim_white_space(deepseek).empty() || !support::trim_white_space(custom).empty();
}

bool keychain_switch_on(const std::optional<std::string>& value) { return value && *value == "1"; }

std::string keychain_service(std::string_view bundle_identifier) {
  return std::string(bundle_identifier) + ".credentials";
}

std::string seal_secret(std::string_view key) {
  std::string_view k = support::trim_white_space(key);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(k.size() * 2);
  for (std::size_t i = 0; i < k.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(static_cast<std::uint8_t>(k[i]) ^ 0xA7 ^ mask_byte(i));
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

std::string unseal_secret(std::string_view hex) {
  std::string_view h = support::trim_white_space(hex);
  if (h.empty() || h.size() % 2 != 0) return {};
  std::string out;
  out.reserve(h.size() / 2);
  for (std::size_t i = 0; i < h.size(); i += 2) {
    const int hi = support::hex_digit_value(h[i]);
    const int lo = support::hex_digit_value(h[i + 1]);
    if (hi < 0 || lo < 0) return {};
    const std::size_t index = i / 2;
    out.push_back(static_cast<char>(static_cast<std::uint8_t>((hi << 4) | lo) ^ 0xA7 ^ mask_byte(index)));
  }
  if (!support::is_valid_utf8(out)) return {};
  return out;
}

ApiCredentials load_credentials(const std::filesystem::path& dir, const KeychainUse& keychain) {
  ApiCredentials creds;
  // The vault is a few hundred bytes; anything beyond 1 MiB is not a vault.
  auto text = support::read_file_bounded(dir / kVaultFileName, 1 << 20);
  if (text.ok()) {
    auto parsed = json::read<VaultFile>(*text);
    if (parsed.ok()) {
      creds.deepseek = unseal_secret(parsed->deepseekHex);
      creds.custom = unseal_secret(parsed->customHex);
    }
  }
  if (keychain.on()) {
    prefer_keychain(keychain, kDeepseekAccount, creds.deepseek);
    prefer_keychain(keychain, kCustomAccount, creds.custom);
  }
  return creds;
}

support::Status<> save_credentials(const std::filesystem::path& dir, const ApiCredentials& credentials,
                                   const KeychainUse& keychain) {
  const ApiCredentials keys{trimmed(credentials.deepseek), trimmed(credentials.custom)};
  std::lock_guard<std::mutex> serialised(g_vault_mutex);
  if (keychain.on()) {
    mirror_to_keychain(keychain, kDeepseekAccount, keys.deepseek);
    mirror_to_keychain(keychain, kCustomAccount, keys.custom);
  }

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return support::fail("Failed to create credential vault directory: " + ec.message());

  const std::string text = json::to_string_pretty(VaultFile{2, seal_secret(keys.deepseek), seal_secret(keys.custom)});

  // Created fresh every time with 0600, so the temp file never carries over another file's owner or
  // mode; an unsynced vault could come back empty after a crash, so a failed flush fails the save.
  support::PublishOptions options;
  options.temp_name = std::string(kVaultTempName);
  options.mode = 0600;
  auto published = support::publish_atomically(dir / kVaultFileName, text, options);
  if (!published) {
    const support::FileFailure& f = published.error();
    const std::string err = f.code.message();
    switch (f.step) {
      case support::FileFailure::Step::CreateTemp:
        return support::fail("Failed to open temp credential vault: " + err);
      case support::FileFailure::Step::Publish:
        return support::fail("Failed to commit credential vault: " + err);
      default:
        return support::fail("Failed to write credential vault: " + err);
    }
  }
  return support::Done{};
}

}  // namespace kivo::credential_store

