/*
 * Reduces the accepted forms of key and signature to fixed-size binary blocks and checks them with
 * Ed25519. verify_update_signature_comment leads: it parses the key, works out the signature's
 * form, and hands a bare block to verify_74_byte_sig_block directly or a text to
 * verify_signature_text, which calls the same function. That function checks the data first and
 * the trusted comment second. A comment is returned only after both checks pass.
 */
#include "updater/minisign_verify.hpp"

#include <algorithm>
#include <vector>

#include "support/unicode.hpp"
#include "updater/base64.hpp"
#include "updater/blake2b.hpp"
#include "updater/ed25519.hpp"
#include "updater/minisign_text.hpp"

namespace kivo::minisign_verify {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment:";
// The form with one blank has to be tried before the shorter prefix, which matches it too.
// Otherwise the blank would stay in the comment and the global signature would be checked over
// different bytes.
constexpr std::string_view kTrustedPrefixBlank = "trusted comment: ";

using Bytes = std::vector<std::uint8_t>;

bool starts_untrusted(std::string_view line) { return line.starts_with(kUntrustedPrefix); }

// Key texts skip blank lines and trim each line; a lone line is the Base64 itself. Any Base64
// failure inside a key text is a malformed key, not malformed Base64.
Result<Bytes> key_block_from_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (const std::string_view raw : split_lines(text)) {
    const std::string_view line = support::trim_white_space(raw);
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) return fail(VerifyError::InvalidPublicKey);
  std::string_view encoded = lines[0];
  // With two or more lines the first must be the untrusted comment and the second is the key;
  // later lines are not read.
  if (lines.size() >= 2) {
    if (!starts_untrusted(lines[0])) return fail(VerifyError::InvalidPublicKey);
    encoded = lines[1];
  }
  auto decoded = base64_decode(encoded);
  if (!decoded) return fail(VerifyError::InvalidPublicKey);
  return std::move(decoded).value();
}

using SignedComment = Result<std::optional<std::string>>;

// Adapts a verdict to the comment-carrying result: success without a comment is nullopt, not an
// empty string.
SignedComment without_comment(const Verdict& v) {
  if (!v) return fail(v.error());
  return std::optional<std::string>();
}

SignedComment verify_signature_text(const MinisignPublicKey& key, std::string_view text, ByteView data) {
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() < 2 || !starts_untrusted(lines[0])) return fail(VerifyError::InvalidSignatureFormat);

  const auto block = base64_decode(support::trim_white_space(lines[1]));
  if (!block) return fail(block.error());
  // The fixed-size span below takes the length on trust, so it has to be checked before the span
  // is built.
  if (block.value().size() != kSignatureBlockSize) return fail(VerifyError::InvalidSignatureFormat);
  const std::span<const std::uint8_t, kSignatureBlockSize> block_view(block.value().data(), kSignatureBlockSize);
  // Without a fourth line there is no global signature to vouch for a comment, so a third line is
  // ignored and the result is nullopt. check_signed_release refuses a missing comment.
  if (lines.size() < 4) return without_comment(verify_74_byte_sig_block(key, block_view, data, std::nullopt));

  TrustedComment trusted;
  if (lines[2].starts_with(kTrustedPrefixBlank)) {
    trusted.comment = lines[2].substr(kTrustedPrefixBlank.size());
  } else if (lines[2].starts_with(kTrustedPrefix)) {
    trusted.comment = lines[2].substr(kTrustedPrefix.size());
  } else {
    return fail(VerifyError::InvalidSignatureFormat);
  }
  const auto global = base64_decode(support::trim_white_space(lines[3]));
  if (!global) return fail(global.error());
  // The copy below writes into a 64-byte array, so the decoded length must match exactly.
  if (global.value().size() != trusted.global_signature.size()) return fail(VerifyError::InvalidSignatureFormat);
  std::copy(global.value().begin(), global.value().end(), trusted.global_signature.begin());
  if (const Verdict v = verify_74_byte_sig_block(key, block_view, data, trusted); !v) return fail(v.error());
  // Copied into a string because the view points into the signature text, which may be a buffer
  // local to the caller.
  return std::optional<std::string>(trusted.comment);
}

}  // namespace

// The form is recognised by content: an untrusted comment at the start means key text, anything
// else must be Base64. A failure of that outer Base64 is InvalidBase64, while one inside a key
// text is InvalidPublicKey.
Result<MinisignPublicKey> parse_minisign_pubkey(std::string_view public_key_text) {
  const std::string_view text = support::trim_white_space(public_key_text);
  if (text.empty()) return fail(VerifyError::InvalidPublicKey);

  Bytes block;
  if (starts_untrusted(text)) {
    auto from_lines = key_block_from_lines(text);
    if (!from_lines) return fail(from_lines.error());
    block = std::move(from_lines).value();
  } else {
    auto decoded = base64_decode(text);
    if (!decoded) return fail(VerifyError::InvalidBase64);
    block = std::move(decoded).value();
    // Length tells the two encoded forms apart: a bare block is 42 bytes, while its Base64 alone
    // takes 56 characters, so an encoded text is longer.
    if (block.size() != kPublicKeyBlockSize) {
      // Base64 of a whole key text, or of a lone Base64 line.
      const std::string_view inner = as_text(block);
      if (!support::is_valid_utf8(inner)) return fail(VerifyError::InvalidPublicKey);
      auto from_lines = key_block_from_lines(inner);
      if (!from_lines) return fail(from_lines.error());
      block = std::move(from_lines).value();
    }
  }

  if (block.size() != kPublicKeyBlockSize) return fail(VerifyError::InvalidPublicKey);
  // The key block carries "Ed" even when its signatures are of the prehashed "ED" kind.
  if (block[0] != 'E' || block[1] != 'd') return fail(VerifyError::UnsupportedAlgorithm);
  MinisignPublicKey key;
  // Layout of the 42 bytes: 2 for the algorithm, 8 for the key id from offset 2, 32 for the key
  // from offset 10.
  std::copy_n(block.begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(block.begin() + 10, key.key.size(), key.key.begin());
  return key;
}

// The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
Verdict verify_74_byte_sig_block(const MinisignPublicKey& key,
                                 std::span<const std::uint8_t, kSignatureBlockSize> block, ByteView data,
                                 const std::optional<TrustedComment>& trusted_comment) {
  // The key id comes first, so a signature by another key is named as such whatever its algorithm.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), block.begin() + 2)) return fail(VerifyError::KeyIdMismatch);
  if (block[0] != 'E' || (block[1] != 'd' && block[1] != 'D')) return fail(VerifyError::UnsupportedAlgorithm);

  const auto signature = block.subspan<10, 64>();
  const bool prehashed = block[1] == 'D';
  // Declared outside the condition because message may be a view of it and must stay valid through
  // the verification.
  Blake2bDigest digest;
  if (prehashed) digest = blake2b_512(data);
  const ByteView message = prehashed ? ByteView(digest) : data;
  if (const Verdict v = verify_ed25519(key.key, message, signature); !v) return v;

  if (!trusted_comment) return verified();
  // The global signature covers the 64 signature bytes followed by the comment's bytes, without
  // its prefix. This ties the comment to this one signature, and through it to the data.
  std::vector<std::uint8_t> signed_comment(signature.begin(), signature.end());
  const ByteView comment = as_bytes(trusted_comment->comment);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!verify_ed25519(key.key, signed_comment, trusted_comment->global_signature)) {
    return fail(VerifyError::TrustedCommentMismatch);
  }
  return verified();
}

Verdict verify_update_signature(std::string_view public_key_text, std::string_view signature_text,
                                ByteView data) {
  const auto comment = verify_update_signature_comment(public_key_text, signature_text, data);
  if (!comment) return fail(comment.error());
  return verified();
}

Result<std::optional<std::string>> verify_update_signature_comment(std::string_view public_key_text,
                                                                  std::string_view signature_text, ByteView data) {
  // The key is parsed first, so a bad key is reported even when the signature is malformed as
  // well.
  const auto key = parse_minisign_pubkey(public_key_text);
  if (!key) return fail(key.error());

  const std::string_view text = support::trim_white_space(signature_text);
  if (text.empty()) return fail(VerifyError::InvalidSignatureFormat);
  if (starts_untrusted(text)) return verify_signature_text(key.value(), text, data);

  const auto decoded = base64_decode(text);
  if (!decoded) return fail(decoded.error());
  // Exactly 74 bytes is a bare block. An encoded signature text cannot be that short, since the
  // Base64 of its block alone takes 100 characters.
  if (decoded.value().size() == kSignatureBlockSize) {
    const std::span<const std::uint8_t, kSignatureBlockSize> block(decoded.value().data(), kSignatureBlockSize);
    return without_comment(verify_74_byte_sig_block(key.value(), block, data, std::nullopt));
  }
  const std::string_view inner = as_text(decoded.value());
  // Decoded bytes of another length must be readable text before they are split into lines.
  if (!support::is_valid_utf8(inner)) return fail(VerifyError::InvalidSignatureFormat);
  return verify_signature_text(key.value(), inner, data);
}

}  // namespace kivo::minisign_verify
