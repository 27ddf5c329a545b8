#pragma once
// Verification of minisign signatures over update archives: an Ed25519 key named by an 8-byte key
// id, a signature over the data ("Ed") or over its BLAKE2b-512 digest ("ED"), and an optional
// trusted comment bound to the signature by a global signature. Pure functions of their inputs.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updater/byte_view.hpp"
#include "updater/verify_error.hpp"

namespace kivo::minisign_verify {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct TrustedComment {
  std::string_view comment;
  std::array<std::uint8_t, 64> global_signature{};
};

inline constexpr std::size_t kPublicKeyBlockSize = 42;
inline constexpr std::size_t kSignatureBlockSize = 74;

// Accepts minisign key text, the Base64 of such a text, or the Base64 of the bare 42-byte block.
// Fails with InvalidBase64, InvalidPublicKey or UnsupportedAlgorithm.
Result<MinisignPublicKey> parse_minisign_pubkey(std::string_view public_key_text);

// Checks a 74-byte signature block, then the trusted comment's global signature when one is given.
Verdict verify_74_byte_sig_block(const MinisignPublicKey& key,
                                 std::span<const std::uint8_t, kSignatureBlockSize> block, ByteView data,
                                 const std::optional<TrustedComment>& trusted_comment);

// The whole check: key text, signature text (minisign text of two to four lines, its Base64, or
// the Base64 of the bare block) and the signed bytes. Returns the first failure met.
Verdict verify_update_signature(std::string_view public_key_text, std::string_view signature_text,
                                ByteView data);

// The same check; on success the trusted comment the global signature authenticated, nullopt when
// the signature carries none (a bare block, or a text of two or three lines).
Result<std::optional<std::string>> verify_update_signature_comment(std::string_view public_key_text,
                                                                  std::string_view signature_text, ByteView data);

}  // namespace kivo::minisign_verify
