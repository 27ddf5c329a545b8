// SHA-256, SHA-512 and BLAKE2b-512 against published vectors and against OpenSSL.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crypto_peer.hpp"
#include "updater/blake2b.hpp"
#include "support/sha256.hpp"
#include "updater/sha512.hpp"

namespace kivo::minisign_verify {
namespace {

using support::sha256;
using test::to_hex;

// Passes the text as a single slice, since sha512_chunks takes a list of slices that together form
// the message.
std::string sha512_hex(std::string_view text) { return to_hex(sha512_chunks({as_bytes(text)})); }

TEST(Hashes, PublishedVectors) {
  // A million bytes fill 15,625 SHA-256 blocks of 64 exactly, so the padding needs a block of its
  // own; for SHA-512 they leave 64 bytes after 7,812 blocks of 128.
  const std::string million_a(1'000'000, 'a');
  EXPECT_EQ(to_hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes are one too many for the padding to fit in the same block: the 0x80 byte and
  // the 8-byte length leave room for 55.
  EXPECT_EQ(to_hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(to_hex(sha256(million_a)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  EXPECT_EQ(sha512_hex(""),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
  EXPECT_EQ(sha512_hex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  // The SHA-512 counterpart: 112 bytes, where the 0x80 byte and the 16-byte length leave room for
  // 111.
  EXPECT_EQ(sha512_hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmno"
                       "pqrsmnopqrstnopqrstu"),
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
            "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
  EXPECT_EQ(sha512_hex(million_a),
            "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
            "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");

  EXPECT_EQ(to_hex(blake2b_512(as_bytes(""))),
            "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
            "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce");
  EXPECT_EQ(to_hex(blake2b_512(as_bytes("abc"))),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

// Every length across the padding and block boundaries of all three (55/56/64 for SHA-256,
// 111/112/128 for SHA-512, 128/129/256 for BLAKE2b's final-block rule), plus a few long inputs.
TEST(Hashes, MatchOpensslAtEveryLengthAroundBlockBoundaries) {
  std::mt19937_64 rng(1);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  // 65,536 is a whole number of blocks for all three hashes, while 100,003 leaves a tail of 35
  // bytes in each.
  for (const std::size_t n : {1023u, 1024u, 1025u, 65'536u, 100'003u}) lengths.push_back(n);
  for (const std::size_t n : lengths) {
    const auto data = test::random_bytes(rng, n);
    SCOPED_TRACE("length " + std::to_string(n));
    EXPECT_EQ(to_hex(sha256(data)), to_hex(test::openssl_digest(EVP_sha256(), data)));
    EXPECT_EQ(to_hex(sha512_chunks({data})), to_hex(test::openssl_digest(EVP_sha512(), data)));
    EXPECT_EQ(to_hex(blake2b_512(data)), to_hex(test::openssl_digest(EVP_blake2b512(), data)));
  }
}

TEST(Hashes, Sha512ChunksIgnoresHowTheMessageIsSplit) {
  std::mt19937_64 rng(2);
  // 700 bytes make five full blocks of 128 and a tail of 60, so cuts can fall in whole blocks as
  // well as in the tail.
  const auto message = test::random_bytes(rng, 700);
  const ByteView whole(message);
  const std::string expected = to_hex(sha512_chunks({whole}));

  // Cuts inside a block, on block edges, empty slices, and many tiny slices.
  const std::vector<std::vector<std::size_t>> cut_sets = {
      {0}, {700}, {1}, {127}, {128}, {129}, {0, 0, 700}, {64, 64, 300}, {111, 112, 113, 240, 256, 699},
  };
  for (const auto& cuts : cut_sets) {
    std::vector<ByteView> slices;
    std::size_t start = 0;
    // Cuts are offsets from the start of the message and must not decrease or pass 700, or the
    // unsigned subtraction would wrap. {64, 64, 300} gives slices of 64, 0 and 236 bytes, and the
    // line after the loop adds the last 400.
    for (const std::size_t cut : cuts) {
      slices.push_back(whole.subspan(start, cut - start));
      start = cut;
    }
    // After a cut at 700 this slice is empty, which must not change the digest.
    slices.push_back(whole.subspan(start));
    EXPECT_EQ(to_hex(sha512_chunks(std::span<const ByteView>(slices))), expected) << "cuts at " << cuts.front();
  }
  std::vector<ByteView> bytewise;
  for (std::size_t i = 0; i < message.size(); ++i) bytewise.push_back(whole.subspan(i, 1));
  EXPECT_EQ(to_hex(sha512_chunks(std::span<const ByteView>(bytewise))), expected);

  // No slices at all and one empty slice both stand for the empty message.
  EXPECT_EQ(to_hex(sha512_chunks(std::span<const ByteView>())), to_hex(sha512_chunks({ByteView()})));
  EXPECT_EQ(to_hex(sha512_chunks(std::span<const ByteView>())), sha512_hex(""));
}

}  // namespace
}  // namespace kivo::minisign_verify
