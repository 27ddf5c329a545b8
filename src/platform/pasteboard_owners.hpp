#pragma once
// What a pasteboard can tell of the programs that take it over. Not every backend can: callers ask
// owners_of() and take none as "cannot tell".
#include <cstdint>
#include <optional>

#include "platform/pasteboard.hpp"

namespace kivo::platform {

class PasteboardOwners {
 public:
  virtual ~PasteboardOwners() = default;
  // Whether the application that owns `window` took the clipboard over in a change after the
  // change count `since` (it copied); none when the owner of a change cannot be told.
  virtual std::optional<bool> copied_by(std::uint32_t window, std::int64_t since) = 0;
};

inline PasteboardOwners* owners_of(Pasteboard& pasteboard) { return dynamic_cast<PasteboardOwners*>(&pasteboard); }

}  // namespace kivo::platform
