#pragma once
// A failed install step: an upper snake-case code and the text shown to the user.
#include <string>

#include "support/result.hpp"

namespace kivo::app_updater {

struct UpdateError {
  std::string code;
  std::string message;
};

template <class T>
using UpdateResult = support::Result<T, UpdateError>;

inline support::Failure<UpdateError> update_error(std::string code, std::string message) {
  return {UpdateError{std::move(code), std::move(message)}};
}

}  // namespace kivo::app_updater
