#pragma once
// What a pasteboard can tell of the programs that take it over. Not every backend can: callers ask
// owners_of() and take none as "cannot tell".
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pasteboard.hpp"

namespace kivo::platform {

// Another program taking the clipboard over.
struct Takeover {
  std::int64_t count = 0;  // the change count it made
  bool by_window = false;  // by the application that owns the window asked about
  // The input time its owner gave for it: the time of the event that made it copy.
  std::optional<InputTime> taken;
};

class PasteboardOwners {
 public:
  virtual ~PasteboardOwners() = default;
  // Other programs' takeovers after the change count `since`, oldest first, each judged against the
  // application that owns `window` (none: no application); none when they cannot be told.
  virtual std::optional<std::vector<Takeover>> takeovers_since(std::optional<std::uint32_t> window,
                                                               std::int64_t since) = 0;
};

inline PasteboardOwners* owners_of(Pasteboard& pasteboard) { return dynamic_cast<PasteboardOwners*>(&pasteboard); }

}  // namespace kivo::platform
