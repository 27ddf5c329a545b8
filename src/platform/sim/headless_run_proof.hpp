#pragma once
// How a page tells this run from whoever holds its port after the run is over. The bootstrap of
// each page carries the run's proof key; the page never sends it. After the event stream broke, a
// page sends a fresh challenge to /__kivo/prove (without the token) and sends nothing else until
// the answer is the HMAC-SHA-256 of the challenge under that key: another program on the port
// answers whatever it likes, but not that.
#include <string>
#include <string_view>

#include "platform/sim/headless_host_http.hpp"

namespace kivo::platform::sim {

inline constexpr std::string_view kProvePath = "/__kivo/prove";

// What the HMAC covers besides the challenge, so that the key answers nothing else.
inline constexpr std::string_view kRunProofLabel = "kivo-run-proof:";

// A page's challenge: 16 to 128 letters, digits, '-' or '_'.
bool is_valid_challenge(std::string_view challenge);

// The run's answer to `challenge`: HMAC-SHA-256 over kRunProofLabel and the challenge, keyed by
// the proof key's text, in lower-case hex.
std::string run_proof(std::string_view proof_key, std::string_view challenge);

// The answer of POST /__kivo/prove with `body` ({"challenge":"..."}): 200 {"ok":true,"value":
// "<proof>"}, or 400 for a body that holds no valid challenge.
HttpResponse answer_prove(std::string_view proof_key, std::string_view body);

}  // namespace kivo::platform::sim
