// Minisign verification of update archives: every accepted form of key and signature, and every
// failure in the order the checks meet it.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "minisign_fixture.hpp"
#include "updater/ed25519.hpp"
#include "updater/minisign_verify.hpp"

namespace kivo::minisign_verify {
namespace {

using test::join_lines;
using test::openssl_base64;

std::string outcome(const Verdict& v) { return v ? std::string("ok") : std::string(error_name(v.error())); }

// Shared ground for the tests that need keys: two signers, one archive and one trusted comment.
// The expected key belongs to `signer`; `other` supplies well-formed blocks and global signatures
// that must be refused under that key.
class Minisign : public ::testing::Test {
 protected:
  // Must stay declared above both signers: members are initialised in declaration order, and each
  // signer is built from this generator. The fixed seed repeats the same keys and random data on
  // every run, so a failure can be reproduced.
  std::mt19937_64 rng{10};
  test::MinisignSigner signer{rng};
  test::MinisignSigner other{rng};
  const std::string archive = "\x1f\x8b archive bytes of KivoTovli 2.1.8";
  const std::string comment = "timestamp:1767225600\tfile:KivoTovli.app.tar.gz";

  ByteView data() const { return as_bytes(archive); }
  std::string b64(std::string_view text) const { return openssl_base64(as_bytes(text)); }
  template <std::size_t N>
  std::string b64(const std::array<std::uint8_t, N>& bytes) const { return openssl_base64(bytes); }

  // A four-line text whose third line is given verbatim and whose global signature covers `signed_comment`.
  std::string text_with_line3(const test::SignatureBlock& block, std::string_view line3, std::string_view signed_comment) const {
    // The written line and the signed text are separate arguments so that a test can make them
    // agree or differ. With "trusted comment:  two blanks" and " two blanks" the first blank is
    // the separator and the second belongs to the signed comment.
    return join_lines({test::kSigUntrusted, b64(block), line3, b64(signer.global_signature(block, signed_comment))});
  }
};

TEST(VerifyErrorText, ValuesAndDisplayTexts) {
  // Pins the numeric values as well as the texts, so reordering the enumerators or inserting one
  // in the middle fails here.
  const struct {
    VerifyError error;
    int value;
    std::string_view text;
  } table[] = {
      {VerifyError::InvalidBase64, 0, "签名或公钥 Base64 编码格式无效"},
      {VerifyError::InvalidPublicKey, 1, "更新公钥 Minisign 格式无效"},
      {VerifyError::InvalidSignatureFormat, 2, "更新包 .sig 签名结构无效"},
      {VerifyError::UnsupportedAlgorithm, 3, "不支持的签名算法标识"},
      {VerifyError::KeyIdMismatch, 4, "更新包签名 Key ID 与内置公钥不匹配"},
      {VerifyError::NonCanonicalScalar, 5, "拒绝非规范 Ed25519 标量 (S >= L)"},
      {VerifyError::InvalidPoint, 6, "无效的 Ed25519 曲线点编码"},
      {VerifyError::SignatureMismatch, 7, "更新包 Ed25519 数字签名校验失败（文件可能被篡改）"},
      {VerifyError::TrustedCommentMismatch, 8, "更新包 Trusted Comment 全局签名校验失败"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(static_cast<int>(row.error), row.value);
    EXPECT_EQ(display_text(row.error), row.text);
    std::ostringstream shown;
    // Streaming an error has to give the same text as display_text, not the enumerator name that
    // error_name returns.
    shown << row.error;
    EXPECT_EQ(shown.str(), row.text);
  }
}

// The installer reads the release from the comment, so it must get exactly the signed text, and
// nothing from a line the global signature does not cover.
TEST_F(Minisign, HandsBackOnlyTheAuthenticatedComment) {
  const std::string key = signer.public_key_text();
  const test::SignatureBlock block = signer.signature_block(data(), true);
  const std::string four = signer.signature_text(data(), true, comment);
  // The result has two layers: the outer one says whether verification passed, the inner optional
  // whether an authenticated comment exists. A three-line text and a bare block both verify yet
  // yield nullopt, because neither has a global signature.
  const struct {
    std::string signature;
    std::optional<std::string> comment;
  } cases[] = {
      {four, comment},
      {b64(four), comment},
      {text_with_line3(block, "trusted comment:  two blanks\r", " two blanks"), " two blanks"},
      {join_lines({test::kSigUntrusted, b64(block), "trusted comment: KivoTovli 9.9.9"}), std::nullopt},
      {b64(block), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = verify_update_signature_comment(key, c.signature, data());
    ASSERT_TRUE(got) << c.signature;
    EXPECT_EQ(got.value(), c.comment) << c.signature;
  }
  // The archive signature in this text is good and the global signature is genuine, but it was
  // made over `comment` while line three says something else. The call must fail as a whole
  // instead of succeeding without a comment.
  auto tampered = verify_update_signature_comment(key, text_with_line3(block, "trusted comment: KivoTovli 9.9.9", comment), data());
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error(), VerifyError::TrustedCommentMismatch);
}

TEST_F(Minisign, EveryFormOfKeyAndSignatureVerifies) {
  const std::string key_text = signer.public_key_text();
  ASSERT_EQ(key_text.size(), 112u);
  const std::size_t line_feed = key_text.find('\n');
  const std::string key_line = key_text.substr(line_feed + 1);
  // The key may be a whole text, the 42-byte block in Base64, or Base64 around either of these.
  // `b64(key_line)` is therefore encoded twice: decoding it once gives the 56-character key line,
  // and decoding that gives the block.
  const std::string key_forms[] = {
      key_text,
      key_text + "\n",
      "\r\n  " + key_text.substr(0, line_feed) + "\r\n\r\n" + key_line + "\r\n\r\n",
      "\u3000\u00a0" + key_text + "\u2028",  // Unicode white space around the whole text
      key_text + "\nlater lines are ignored\n",
      b64(key_text),
      b64(signer.public_key_block()),
      b64(key_line),
      b64(key_line + "\n"),
      key_line,
  };

  // Runs 10 key forms against 13 signature forms for each of the two algorithms, 260 verifications
  // in total, so a form that works only in one combination is caught.
  for (const bool prehashed : {false, true}) {
    const test::SignatureBlock block = signer.signature_block(data(), prehashed);
    const std::string four = signer.signature_text(data(), prehashed, comment);
    // These rows fix how lenient the parser is. One blank after "trusted comment:" is optional and
    // is not part of the signed text, further blanks are part of it, and trailing carriage returns
    // are dropped. A third line has no effect unless a fourth follows, and lines after the fourth
    // are ignored.
    const std::string signature_forms[] = {
        four,
        b64(four),
        b64(block),
        join_lines({test::kSigUntrusted, b64(block)}),
        join_lines({test::kSigUntrusted, b64(block), "trusted comment: not covered without a fourth line"}),
        join_lines({test::kSigUntrusted, b64(block), "whatever a lone third line holds"}),
        join_lines({"untrusted comment:", "  " + b64(block) + "\t"}),
        "\n \t" + join_lines({test::kSigUntrusted, b64(block), "trusted comment: " + comment,
                              b64(signer.global_signature(block, comment))}, "\r\n") + " \u3000",
        four + "extra line\n",
        text_with_line3(block, "trusted comment:" + comment, comment),
        text_with_line3(block, "trusted comment:  two blanks", " two blanks"),
        text_with_line3(block, "trusted comment: ", ""),
        text_with_line3(block, "trusted comment: ends with CR\r\r", "ends with CR"),
    };
    for (const auto& key : key_forms) {
      for (const auto& sig : signature_forms) {
        EXPECT_EQ(outcome(verify_update_signature(key, sig, data())), "ok")
            << (prehashed ? "ED" : "Ed") << "\nkey:\n" << key << "\nsignature:\n" << sig;
      }
    }
  }
}

TEST_F(Minisign, ParsedKeyHoldsIdAndCurveKey) {
  const auto key = parse_minisign_pubkey(signer.public_key_text());
  ASSERT_TRUE(key.ok());
  const auto block = signer.public_key_block();
  // The public key block holds a two-byte algorithm tag, the key id in bytes 2 to 9 and the curve
  // key in bytes 10 to 41. The same offsets are used below to build damaged keys.
  EXPECT_TRUE(std::equal(key.value().key_id.begin(), key.value().key_id.end(), block.begin() + 2));
  EXPECT_TRUE(std::equal(key.value().key.begin(), key.value().key.end(), block.begin() + 10));
}

TEST_F(Minisign, KeyFailures) {
  // Replaces only the algorithm tag and leaves id and curve key intact, so the tag is the sole
  // reason for the refusal.
  auto block_with = [&](std::uint8_t a, std::uint8_t b) {
    auto block = signer.public_key_block();
    block[0] = a;
    block[1] = b;
    return block;
  };
  const std::string key_line = b64(signer.public_key_block());
  // 0xff cannot occur in UTF-8, so this input passes the Base64 step and then fails as a text.
  const std::vector<std::uint8_t> not_utf8 = {0xff, 0xfe, 'a'};
  // The error depends on where the bad Base64 sits: as the whole input it gives InvalidBase64,
  // inside a key text or a decoded text it gives InvalidPublicKey. For the short key, dropping 4
  // characters removes 3 of the 42 bytes and leaves 39.
  const struct {
    std::string key;
    VerifyError expected;
  } cases[] = {
      {"", VerifyError::InvalidPublicKey},
      {" \r\n\u3000", VerifyError::InvalidPublicKey},
      {"abc", VerifyError::InvalidBase64},
      {"not base64 at all!", VerifyError::InvalidBase64},
      {b64(block_with('E', 'D')), VerifyError::UnsupportedAlgorithm},
      {b64(block_with('e', 'd')), VerifyError::UnsupportedAlgorithm},
      {"untrusted comment: k\n" + b64(block_with('X', 'X')), VerifyError::UnsupportedAlgorithm},
      {"untrusted comment: k\n" + key_line.substr(4), VerifyError::InvalidPublicKey},     // 39 bytes
      {"untrusted comment: k\n" + key_line + "=", VerifyError::InvalidPublicKey},         // bad Base64 inside a text
      {"untrusted comment: k", VerifyError::InvalidPublicKey},                            // no key line
      {b64("comment without prefix\n" + key_line), VerifyError::InvalidPublicKey},
      {b64("untrusted comment: k\n"), VerifyError::InvalidPublicKey},
      {b64("untrusted comment: k\n!!!!"), VerifyError::InvalidPublicKey},
      {openssl_base64(not_utf8), VerifyError::InvalidPublicKey},
      {b64(std::string(43, 'A')), VerifyError::InvalidPublicKey},
  };
  const std::string good_signature = signer.signature_text(data(), false, comment);
  // Each key is tried with a good signature, which leaves the key as the only cause, and again
  // with an empty signature, which would fail on its own with a different error.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(verify_update_signature(c.key, good_signature, data())), error_name(c.expected))
        << "key: " << c.key;
    // A bad key is reported before anything about the signature.
    EXPECT_EQ(outcome(verify_update_signature(c.key, "", data())), error_name(c.expected)) << "key: " << c.key;
  }
}

// Covers failures of shape, found before any signature arithmetic. Unlike in a key text, a bad
// character in line two or four of a signature text is reported as InvalidBase64; a line that
// decodes to the wrong length is InvalidSignatureFormat.
TEST_F(Minisign, SignatureFormatFailures) {
  const test::SignatureBlock block = signer.signature_block(data(), false);
  const std::string block_line = b64(block);
  const std::string global_line = b64(signer.global_signature(block, comment));
  const std::string trusted = "trusted comment: " + comment;
  // 0xc3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the Base64 is valid but
  // the decoded bytes are neither a 74-byte block nor a text.
  const std::vector<std::uint8_t> not_utf8 = {0xc3, 0x28, 0x00, 0x01};
  // Lengths matter here. The 74-byte block takes 100 Base64 characters, and its first 96 decode to
  // 72 bytes; the 64-byte global signature takes 88, and its first 84 decode to 63. In the row
  // with an empty fourth line, the trailing "x" keeps that blank line from being trimmed off the
  // end of the text.
  const struct {
    std::string signature;
    VerifyError expected;
  } cases[] = {
      {"", VerifyError::InvalidSignatureFormat},
      {" \n\t ", VerifyError::InvalidSignatureFormat},
      {"untrusted comment: only one line", VerifyError::InvalidSignatureFormat},
      {join_lines({test::kSigUntrusted, "", block_line}), VerifyError::InvalidSignatureFormat},  // blank line counts
      {join_lines({test::kSigUntrusted, block_line.substr(0, 96)}), VerifyError::InvalidSignatureFormat},  // 72 bytes
      {join_lines({test::kSigUntrusted, "@" + block_line.substr(1)}), VerifyError::InvalidBase64},
      {join_lines({test::kSigUntrusted, block_line, "Trusted comment: " + comment, global_line}),
       VerifyError::InvalidSignatureFormat},
      {join_lines({test::kSigUntrusted, block_line, " trusted comment: " + comment, global_line}),
       VerifyError::InvalidSignatureFormat},
      {join_lines({test::kSigUntrusted, block_line, trusted, global_line.substr(0, 84)}),
       VerifyError::InvalidSignatureFormat},
      {join_lines({test::kSigUntrusted, block_line, trusted, global_line + "-"}), VerifyError::InvalidBase64},
      {join_lines({test::kSigUntrusted, block_line, trusted, "", "x"}), VerifyError::InvalidSignatureFormat},
      {"%%%", VerifyError::InvalidBase64},
      {openssl_base64(not_utf8), VerifyError::InvalidSignatureFormat},
      {b64(join_lines({"comment: no prefix", block_line})), VerifyError::InvalidSignatureFormat},
      {b64(" " + signer.signature_text(data(), false, comment)), VerifyError::InvalidSignatureFormat},  // decoded text is not trimmed
      {b64(std::string(73, 'x')), VerifyError::InvalidSignatureFormat},
  };
  const std::string key = signer.public_key_text();
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(verify_update_signature(key, c.signature, data())), error_name(c.expected))
        << "signature:\n" << c.signature;
  }
}

TEST_F(Minisign, SignatureCheckFailures) {
  const std::string key = signer.public_key_text();
  // Takes the block by value, so the caller's block stays unchanged. Only the tag differs
  // afterwards; key id and signature bytes remain genuine.
  auto retagged = [&](test::SignatureBlock block, std::uint8_t a, std::uint8_t b) {
    block[0] = a;
    block[1] = b;
    return block;
  };
  const test::SignatureBlock good = signer.signature_block(data(), false);
  const test::SignatureBlock other_block = other.signature_block(data(), false);
  test::SignatureBlock s_is_l = good;
  // The 64 signature bytes start at offset 10, R first and S 32 bytes later at 42. Writing the
  // group order there gives S = L, the smallest value the canonical check has to refuse.
  std::copy(kGroupOrder.begin(), kGroupOrder.end(), s_is_l.begin() + 42);
  // "ED" bytes over a signature of the data itself, and "Ed" over a signature of the digest.
  test::SignatureBlock claims_prehash = retagged(good, 'E', 'D');
  test::SignatureBlock claims_plain = retagged(signer.signature_block(data(), true), 'E', 'd');

  std::string tampered_archive = archive;
  // Byte 5 is the 'c' of "archive"; flipping bit 0x20 makes it 'C' and leaves the length as it
  // was.
  tampered_archive[5] ^= 0x20;
  const std::string four = signer.signature_text(data(), false, comment);
  std::string tampered_comment = four;
  // Changes the comment without touching either signature line, so the archive signature still
  // verifies and only the global signature can object.
  tampered_comment.replace(tampered_comment.find("tar.gz"), 6, "tar.xz");

  // The rows also fix precedence. A foreign key id is reported even when the algorithm tag is
  // unknown too. S = L in the archive signature gives NonCanonicalScalar, whereas the same defect
  // in the global signature is reported as TrustedCommentMismatch.
  const struct {
    std::string name;
    std::string signature;
    std::string data;
    VerifyError expected;
  } cases[] = {
      {"tampered archive, Ed", four, tampered_archive, VerifyError::SignatureMismatch},
      {"tampered archive, ED", signer.signature_text(data(), true, comment), tampered_archive, VerifyError::SignatureMismatch},
      {"tampered archive, bare block", b64(good), tampered_archive, VerifyError::SignatureMismatch},
      {"empty archive", four, "", VerifyError::SignatureMismatch},
      {"tampered comment", tampered_comment, archive, VerifyError::TrustedCommentMismatch},
      {"comment signed without its blank",
       text_with_line3(good, "trusted comment:  " + comment, comment), archive, VerifyError::TrustedCommentMismatch},
      {"global signature by another key",
       join_lines({test::kSigUntrusted, b64(good), "trusted comment: " + comment,
                   b64(other.global_signature(good, comment))}), archive, VerifyError::TrustedCommentMismatch},
      {"global signature with S = L",
       join_lines({test::kSigUntrusted, b64(good), "trusted comment: " + comment,
                   b64(std::string(32, 'A') + std::string(kGroupOrder.begin(), kGroupOrder.end()))}),
       archive, VerifyError::TrustedCommentMismatch},
      {"another key", b64(other_block), archive, VerifyError::KeyIdMismatch},
      {"another key with unknown algorithm", b64(retagged(other_block, 'X', 'X')), archive, VerifyError::KeyIdMismatch},
      {"unknown algorithm", b64(retagged(good, 'X', 'd')), archive, VerifyError::UnsupportedAlgorithm},
      {"unknown algorithm variant", b64(retagged(good, 'E', 'e')), archive, VerifyError::UnsupportedAlgorithm},
      {"prehash claimed for a plain signature", b64(claims_prehash), archive, VerifyError::SignatureMismatch},
      {"plain claimed for a prehashed signature", b64(claims_plain), archive, VerifyError::SignatureMismatch},
      {"S = L", b64(s_is_l), archive, VerifyError::NonCanonicalScalar},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(verify_update_signature(key, c.signature, as_bytes(c.data))), error_name(c.expected)) << c.name;
  }
}

TEST_F(Minisign, KeyThatIsNoCurvePointFailsAtTheCurveCheck) {
  // Starts from the signer's own block so that tag and key id still match the signature. The key
  // then gets past parsing and the id comparison, and the curve point is what fails.
  auto block = signer.public_key_block();
  std::fill(block.begin() + 10, block.end(), 0);
  // The point encoding is little-endian: byte 10 is the lowest byte of y and byte 41 the highest,
  // whose top bit holds the sign of x. For y = 1 x is 0, and zero has no negative form.
  block[10] = 1;
  block[41] = 0x80;  // y = 1 with the sign bit: x would be a negative zero
  const std::string key = "untrusted comment: k\n" + b64(block);
  EXPECT_EQ(outcome(verify_update_signature(key, signer.signature_text(data(), false, comment), data())), "InvalidPoint");
}

// Random archives and keys, signed through OpenSSL, in both algorithms; a flipped bit anywhere in
// the archive or the signature never verifies.
TEST_F(Minisign, RandomArchivesVerifyAndSingleBitFlipsFail) {
  for (int round = 0; round < 150; ++round) {
    const test::MinisignSigner key(rng);
    // Sizes run from 0 to 2999, so an empty archive can come up. It must verify like any other,
    // but it has no bit to flip, hence the check for emptiness further down.
    const auto archive_bytes = test::random_bytes(rng, rng() % 3000);
    const bool prehashed = round % 2 == 1;
    const test::SignatureBlock block = key.signature_block(archive_bytes, prehashed);
    const std::string random_comment = "file:" + test::to_hex(test::random_bytes(rng, rng() % 40));
    const std::string text = key.signature_text(archive_bytes, prehashed, random_comment);
    const std::string key_text = key.public_key_text();
    ASSERT_EQ(outcome(verify_update_signature(key_text, text, archive_bytes)), "ok") << round;

    if (!archive_bytes.empty()) {
      auto flipped = archive_bytes;
      flipped[rng() % flipped.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      EXPECT_FALSE(verify_update_signature(key_text, text, flipped)) << round;
    }
    test::SignatureBlock flipped_block = block;
    // The flip can land in tag, key id, R or S. The two known tags differ by a single bit, 'd'
    // being 0x64 and 'D' 0x44, so a flip may turn one valid algorithm into the other; verification
    // must still fail because the signature was made over different input.
    flipped_block[rng() % flipped_block.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    // Uses the bare block, so no global signature is involved and the refusal has to come from the
    // checks on the block itself.
    EXPECT_FALSE(verify_update_signature(key_text, b64(flipped_block), archive_bytes)) << round;
  }
}

}  // namespace
}  // namespace kivo::minisign_verify
