#pragma once
// Writing a text into the anchored field with select-all and paste, and knowing that it landed.
// The user's clipboard goes back only once the field has taken the text: a target that handles
// the paste late would otherwise paste the user's old clipboard over its draft.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "magic/controller.hpp"
#include "magic/magic_host.hpp"

namespace kivo::lib {

// How long the field has to take the text before it is left on the clipboard.
inline constexpr std::chrono::milliseconds kPasteTakenBound{6000};

enum class PasteLanding {
  InPlace,          // the field holds the text; or its application asked for it and the field shows no
                    // text, or one it did not hold before (a toolkit's own form of the text)
  KeptPart,         // the field holds only the start of the text (a length limit cut it): the text
                    // stays on the clipboard
  LeftOnClipboard,  // not taken within the bound: the text stays on the clipboard
  Unconfirmed,      // another program (a clipboard manager) took the clipboard over with the text, so
                    // a request for it is not seen, and the field shows nothing to judge by: it may
                    // hold the text; the text stays on the clipboard
  NotPosted,        // the clipboard could not be borrowed or written; no key was sent
};

// How a field's text read back after a paste stands to the pasted text. Toolkits keep a text in
// their own form (a one-line entry folds line breaks into spaces or drops them, white space at the
// ends may go), so only the characters that are not white space count, in order: all of them is
// Whole; a proper, non-empty start of them is Part; anything else is Other.
enum class FieldKeeps { Whole, Part, Other };
FieldKeeps field_keeps(std::string_view shown, std::string_view text);

// Blocking. `before` holds the hashes (hash_window_text) of what the field may show before the
// paste. `error` says why for NotPosted. `copied` is what the program's keys copied out of the field
// earlier, if anything: a clipboard manager may still come with it, and it is followed by the
// user's clipboard as the text is.
PasteLanding paste_into_anchored_field(MagicHost& host, const magic_optimizer::SourceAnchor& anchor,
                                       std::string_view text, const std::vector<std::uint64_t>& before,
                                       std::string* error = nullptr,
                                       const std::optional<std::string>& copied = std::nullopt);

}  // namespace kivo::lib
