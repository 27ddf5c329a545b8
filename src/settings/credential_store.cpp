#include "settings/credential_store.hpp"

#include <cerrno>
#include <mutex>
#include <unistd.h>
#include <system_error>

#include "support/files.hpp"
#include "support/own_file.hpp"
#include "support/said_once.hpp"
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

// Names the vault that cannot be read, on standard error once; returns the name and the reason.
std::string unreadable_vault_text(const std::filesystem::path& vault, const support::FileFailure& failure) {
  std::string why = vault.string() + " cannot be read (" + failure.code.message() + ")";
  support::say_once(why + "; its keys are not used, and no key is saved until it can be read");
  return why;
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

VaultRead parse_vault_text(std::string_view text) {
  VaultRead out;
  auto parsed = json::read<VaultFile>(text);
  if (!parsed.ok()) {
    out.damaged = true;
    return out;
  }
  out.keys.deepseek = unseal_secret(parsed->deepseekHex);
  out.keys.custom = unseal_secret(parsed->customHex);
  out.damaged = (out.keys.deepseek.empty() && !support::trim_white_space(parsed->deepseekHex).empty()) ||
                (out.keys.custom.empty() && !support::trim_white_space(parsed->customHex).empty());
  return out;
}

VaultRead read_vault(const support::JudgedFolder& dir, const KeychainUse& keychain) {
  VaultRead out;
  // Keys are never taken from a folder someone else can change.
  if (!dir.foreign()) {
    // The vault is a few hundred bytes; anything beyond 1 MiB is not a vault.
    const std::filesystem::path path = dir.path() / kVaultFileName;
    auto text = support::read_own_file_bounded(path, 1 << 20);
    if (text.ok()) {
      out = parse_vault_text(*text);
    } else if (text.error().step != support::FileFailure::Step::NotOwn) {
      std::error_code ec;
      out.damaged = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
      // Kept as it is (its keys may be wanted back), so each key save is refused until it can be read.
      if (out.damaged && text.error().step == support::FileFailure::Step::Open) (void)unreadable_vault_text(path, text.error());
    }
  }
  if (keychain.on()) {
    prefer_keychain(keychain, kDeepseekAccount, out.keys.deepseek);
    prefer_keychain(keychain, kCustomAccount, out.keys.custom);
  }
  return out;
}

ApiCredentials load_credentials(const support::JudgedFolder& dir, const KeychainUse& keychain) {
  return read_vault(dir, keychain).keys;
}

PendingVault::PendingVault(std::unique_lock<std::mutex> lock, support::StagedFile staged, std::filesystem::path dir,
                           ApiCredentials keys, KeychainUse keychain)
    : lock_(std::move(lock)),
      staged_(std::move(staged)),
      dir_(std::move(dir)),
      keys_(std::move(keys)),
      keychain_(std::move(keychain)) {}

PendingVault::~PendingVault() {
  // Moved from, or left committed without finish: the previous vault's second name goes.
  if (lock_.owns_lock() && committed_) ::unlink((dir_ / kVaultPreviousName).c_str());
  staged_.reset();  // an uncommitted temp file is removed while the lock is still held
}

support::Status<> PendingVault::commit() {
  const std::filesystem::path vault = dir_ / kVaultFileName;
  const std::filesystem::path previous = dir_ / kVaultPreviousName;
  ::unlink(previous.c_str());
  // A second name for the old vault; link() takes the name itself, never what a link points to.
  had_previous_ = ::link(vault.c_str(), previous.c_str()) == 0;
  if (!had_previous_ && errno == EPERM) {
    // Root's vault (an earlier `sudo` run), which protected hard links keep the user from naming
    // twice, or a file system without hard links: a copy of the user's own keeps it instead.
    support::PublishOptions copy;
    copy.temp_stem = std::string(kVaultCopyTempStem);
    copy.mode = 0600;
    auto copied = support::publish_copy_atomically(previous, vault, copy);
    if (!copied) return support::fail("Failed to commit credential vault: " + copied.error().message());
    had_previous_ = true;
  } else if (!had_previous_ && errno != ENOENT) {
    return support::fail("Failed to commit credential vault: " + std::generic_category().message(errno));
  }
  if (auto moved = staged_->commit(); !moved) {
    ::unlink(previous.c_str());
    return support::fail("Failed to commit credential vault: " + moved.error().message());
  }
  committed_ = true;
  return support::Done{};
}

void PendingVault::roll_back() {
  if (!committed_) return;
  const std::filesystem::path vault = dir_ / kVaultFileName;
  if (had_previous_)
    ::rename((dir_ / kVaultPreviousName).c_str(), vault.c_str());
  else
    ::unlink(vault.c_str());
  committed_ = false;
}

void PendingVault::finish() {
  if (!committed_) return;
  ::unlink((dir_ / kVaultPreviousName).c_str());
  committed_ = false;
  if (keychain_.on()) {
    mirror_to_keychain(keychain_, kDeepseekAccount, keys_.deepseek);
    mirror_to_keychain(keychain_, kCustomAccount, keys_.custom);
  }
}

support::Result<std::optional<PendingVault>> prepare_vault(support::JudgedFolder folder,
                                                           const ApiCredentials& credentials,
                                                           const KeychainUse& keychain) {
  ApiCredentials keys{trimmed(credentials.deepseek), trimmed(credentials.custom)};
  std::unique_lock<std::mutex> serialised(g_vault_mutex);

  if (auto prepared = folder.prepare(); !prepared.ok())
    return support::fail("Failed to create credential vault directory: " + prepared.error());
  const std::filesystem::path& dir = folder.path();

  if (read_vault(folder, {}).damaged) {
    if (!keys.has_any_key()) return std::optional<PendingVault>{};
    support::PublishOptions backup;
    backup.temp_stem = std::string(kVaultCopyTempStem);
    backup.mode = 0600;
    // Only a file can hold keys to keep; anything else fails the commit below.
    auto copied = support::publish_copy_atomically(dir / kVaultBackupName, dir / kVaultFileName, backup);
    if (!copied && copied.error().step == support::FileFailure::Step::Open) {
      return support::fail("Failed to back up unreadable credential vault: " +
                           unreadable_vault_text(dir / kVaultFileName, copied.error()));
    }
    if (!copied && copied.error().step != support::FileFailure::Step::NotRegular)
      return support::fail("Failed to back up unreadable credential vault: " + copied.error().message());
  }

  const std::string text = json::to_string_pretty(VaultFile{2, seal_secret(keys.deepseek), seal_secret(keys.custom)});
  // Created fresh every time with 0600, so the temp file never carries over another file's owner or
  // mode; an unsynced vault could come back empty after a crash, so a failed flush fails the save.
  support::PublishOptions options;
  options.temp_name = std::string(kVaultTempName);
  options.mode = 0600;
  auto staged = support::StagedFile::stage(dir / kVaultFileName, text, options);
  if (!staged) {
    const support::FileFailure& f = staged.error();
    const std::string err = f.code.message();
    if (f.step == support::FileFailure::Step::CreateTemp)
      return support::fail("Failed to open temp credential vault in " + dir.string() + ": " + err);
    return support::fail("Failed to write credential vault: " + f.message());
  }
  return std::optional<PendingVault>{
      PendingVault(std::move(serialised), std::move(staged.value()), dir, std::move(keys), keychain)};
}

support::Status<> save_credentials(support::JudgedFolder dir, const ApiCredentials& credentials,
                                   const KeychainUse& keychain) {
  auto pending = prepare_vault(std::move(dir), credentials, keychain);
  if (!pending) return support::fail(pending.error());
  if (!*pending) return support::Done{};
  if (auto committed = (*pending)->commit(); !committed) return committed;
  (*pending)->finish();
  return support::Done{};
}

}  // namespace kivo::credential_store
