#pragma once
// What a page sends with its token (calls, events, listen reports, storage writes) goes sealed
// under keys only this run and its pages hold. A browser sends a request again on a new
// connection when the old one closed unanswered, so a request on its way as the run stops can
// reach whoever binds the port next (another user included): it gets bytes it cannot read, and a
// later run (whose keys differ) refuses them. The keys come from the run's proof key, which the
// page's bootstrap holds and never sends; their labels differ from the proof's, so the answers of
// /__kivo/prove tell nothing of them.
//
// A sealed body: nonce (16 bytes) | ciphertext | tag (32 bytes). The ciphertext is the text XOR a
// keystream whose 32-byte block i is HMAC-SHA-256(encrypt key, nonce | i as 4 bytes big-endian);
// the tag is HMAC-SHA-256(mac key, route | 0x00 | nonce | ciphertext), so a body sealed for one
// route does not open on another.
#include <string>
#include <string_view>

#include "platform/sim/headless_host_http.hpp"
#include "support/result.hpp"
#include "support/sha256.hpp"

namespace kivo::platform::sim {

// The media type of a sealed body; a body of any other type is read as it is (tools that hold the
// ready line's token send plain JSON).
inline constexpr std::string_view kSealedBodyType = "application/x-kivo-sealed";
inline constexpr std::size_t kSealNonceBytes = 16;
inline constexpr std::size_t kSealTagBytes = 32;

// The labels the keys are derived under: HMAC-SHA-256 keyed by the proof key's text.
inline constexpr std::string_view kSealEncryptLabel = "kivo-run-seal:encrypt";
inline constexpr std::string_view kSealMacLabel = "kivo-run-seal:mac";

struct PageSealKeys {
  support::Sha256Digest encrypt{};
  support::Sha256Digest mac{};
};

PageSealKeys page_seal_keys(std::string_view run_proof_key);

// Whether the request says its body is sealed (Content-Type, parameters and case aside).
bool is_sealed_body(const HttpRequest& request);

// The sealed form of `text` for `route` under a nonce of kSealNonceBytes.
std::string seal_page_body(const PageSealKeys& keys, std::string_view route, std::string_view nonce,
                           std::string_view text);

// The text of a body sealed for `route` under `keys`; fails (reading nothing of it) when it is too
// short or its tag is not the one those keys give.
support::Result<std::string> open_page_body(const PageSealKeys& keys, std::string_view route, std::string_view sealed);

}  // namespace kivo::platform::sim
