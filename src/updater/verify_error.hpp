#pragma once
// The failures of the update signature check, and the small result type that carries them.
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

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

// A value or the VerifyError that prevented it. Reading the wrong side throws std::logic_error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(VerifyError error) : state_(error) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    require_value();
    return std::get<0>(state_);
  }
  T& value() & {
    require_value();
    return std::get<0>(state_);
  }
  T&& value() && {
    require_value();
    return std::get<0>(std::move(state_));
  }
  VerifyError error() const {
    if (ok()) throw std::logic_error("Result holds a value, not an error");
    return std::get<1>(state_);
  }

 private:
  void require_value() const {
    if (!ok()) throw std::logic_error("Result holds an error, not a value");
  }
  std::variant<T, VerifyError> state_;
};

// Success, or the first VerifyError met.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(VerifyError error) : error_(error), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  VerifyError error() const {
    if (!failed_) throw std::logic_error("Result holds no error");
    return error_;
  }

 private:
  VerifyError error_ = VerifyError::InvalidBase64;
  bool failed_ = false;
};

using Verdict = Result<void>;

}  // namespace kivo::minisign_verify
