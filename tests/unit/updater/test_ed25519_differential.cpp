// Thousands of random keys and messages signed by OpenSSL: ours accepts every signature and
// rejects every copy with one flipped bit in the message, the signature or the key.
#include <gtest/gtest.h>

#include <random>

#include "crypto_peer.hpp"
#include "updater/ed25519.hpp"

namespace kivo::minisign_verify {
namespace {

TEST(Ed25519Differential, OpensslSignaturesVerifyAndBitFlipsNeverDo) {
  std::mt19937_64 rng(20);
  constexpr int kRounds = 2000;
  int flips_rejected = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto signer = test::OpensslSigner::random(rng);
    // Mostly short messages, some across several SHA-512 blocks.
    const std::size_t length = round % 10 == 0 ? rng() % 5000 : rng() % 200;
    const auto message = test::random_bytes(rng, length);
    const auto signature = signer.sign(message);
    ASSERT_TRUE(verify_ed25519(signer.public_key(), message, signature)) << "round " << round;

    auto key = signer.public_key();
    auto sig = signature;
    auto msg = message;
    const auto bit = [&](std::size_t size) { return std::pair{rng() % size, static_cast<std::uint8_t>(1u << (rng() % 8))}; };
    switch (round % 3) {
      case 0: {
        const auto [i, mask] = bit(sig.size());
        sig[i] ^= mask;
        break;
      }
      case 1: {
        const auto [i, mask] = bit(key.size());
        key[i] ^= mask;
        break;
      }
      default: {
        if (msg.empty()) msg.push_back(0);
        const auto [i, mask] = bit(msg.size());
        msg[i] ^= mask;
        break;
      }
    }
    const Verdict flipped = verify_ed25519(key, msg, sig);
    EXPECT_FALSE(flipped) << "round " << round;
    flips_rejected += flipped ? 0 : 1;
  }
  EXPECT_EQ(flips_rejected, kRounds);
}

}  // namespace
}  // namespace kivo::minisign_verify
