/*
 * Answers a page's challenge with a keyed hash, which shows that whoever answers holds the run's
 * proof key. `answer_prove` parses the request body, lets only a well-formed challenge through to
 * `run_proof`, and wraps the result as JSON.
 */
#include "platform/sim/headless_run_proof.hpp"

#include "support/hmac_sha256.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/text.hpp"

namespace kivo::platform::sim {

bool is_valid_challenge(std::string_view challenge) {
  return challenge.size() >= 16 && challenge.size() <= 128 && support::ascii_alnum_or(challenge, "-_");
}

std::string run_proof(std::string_view proof_key, std::string_view challenge) {
  const std::string message = std::string(kRunProofLabel) + std::string(challenge);
  // SHA-256 gives 32 bytes, so the proof is 64 hex digits whatever the challenge's length.
  return support::hex_lower(support::hmac_sha256(support::as_bytes(proof_key), support::as_bytes(message)));
}

HttpResponse answer_prove(std::string_view proof_key, std::string_view body) {
  // One answer for each way a body can be wrong: not JSON, not an object, or a challenge that is
  // absent, not a string or malformed.
  auto refuse = [] {
    return HttpResponse{400, "application/json",
                        json::write(json::Value::object({{"ok", false}, {"error", "invalid request: expected a challenge"}})),
                        {}, false};
  };
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return refuse();
  const json::Value* challenge = parsed->find("challenge");
  if (!challenge || !challenge->is_string() || !is_valid_challenge(challenge->as_string())) return refuse();
  return HttpResponse{200, "application/json",
                      json::write(json::Value::object({{"ok", true}, {"value", run_proof(proof_key, challenge->as_string())}})),
                      {}, false};
}

}  // namespace kivo::platform::sim
