#pragma once
// The failures of the update signature check, and the result types that carry them.
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "support/result.hpp"

namespace kivo::minisign_verify {

enum class VerifyError : std::uint8_t {
  InvalidBase64 = 0,
  InvalidPublicKey = 1,
  InvalidSignatureFormat = 2,
  UnsupportedAlgorithm = 3,
  KeyIdMismatch = 4,
  NonCanonicalScalar = 5,
  InvalidPoint = 6,
  SignatureMismatch = 7,
  TrustedCommentMismatch = 8,
};

// The text shown to the user after the code "SIGNATURE_INVALID".
std::string_view display_text(VerifyError error);
// The enumerator's name, for diagnostics and test output.
std::string_view error_name(VerifyError error);
// Writes the display text.
std::ostream& operator<<(std::ostream& out, VerifyError error);

// A value or the VerifyError that prevented it, and success or the first VerifyError met.
template <class T>
using Result = support::Result<T, VerifyError>;
using Verdict = support::Status<VerifyError>;

inline support::Failure<VerifyError> fail(VerifyError error) { return {error}; }
inline Verdict verified() { return support::Done{}; }

}  // namespace kivo::minisign_verify
