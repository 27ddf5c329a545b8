#pragma once
// Ed25519 signature verification (RFC 8032, plain Ed25519): the cofactorless check
// [S]B = R + [k]A, decided by comparing encodings. Verification only; no keys are made here.
#include <array>
#include <cstdint>
#include <span>

#include "updater/byte_view.hpp"
#include "updater/verify_error.hpp"

namespace kivo::minisign_verify {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// The group order L as 32 little-endian bytes.
extern const std::array<std::uint8_t, 32> kGroupOrder;

// Success, or NonCanonicalScalar (S >= L), InvalidPoint (the key names no curve point) or
// SignatureMismatch, checked in that order.
Verdict verify_ed25519(std::span<const std::uint8_t, 32> public_key, ByteView message,
                       std::span<const std::uint8_t, 64> signature);

// The 64-byte little-endian number reduced modulo L.
std::array<std::uint8_t, 32> reduce_mod_order(const std::array<std::uint8_t, 64>& wide);

}  // namespace kivo::minisign_verify
