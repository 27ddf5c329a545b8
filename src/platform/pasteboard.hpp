#pragma once
// The pasteboard and synthetic keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_time.hpp"

namespace kivo::platform {

enum class PasteboardWrite { Ok, Unavailable, NoPasteboard, StringCreation, Refused };

struct PasteboardItem {
  std::string type;   // "public.utf8-plain-text", "text/html", ...
  std::string bytes;
  bool operator==(const PasteboardItem&) const = default;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // -1 when unavailable.
  virtual std::int64_t change_count() = 0;
  // The change count that this program's own last change (write_text, restore, clear) made; -1
  // when unavailable. Read after a change instead of change_count(): another program (a clipboard
  // manager) may have taken the clipboard over already, and its change must not pass for ours.
  virtual std::int64_t own_change_count() = 0;
  virtual PasteboardWrite write_text(std::string_view utf8) = 0;
  // Reads wait for the owner to answer: asked from the main thread of a backend whose answers come
  // through the main loop, they answer nothing.
  virtual std::optional<std::string> read_text() = 0;
  // Every item with its data; none when the contents could not all be copied (the owner did not
  // answer in time, or holds more than this layer keeps), so that nobody puts back a part of it.
  virtual std::optional<std::vector<PasteboardItem>> snapshot() = 0;
  virtual bool restore(const std::vector<PasteboardItem>& items) = 0;
  virtual void clear() = 0;
  // Whether the application that owns `window` (a window number as the workspace lists it) has
  // asked for the text since this program last wrote it with write_text, while that text was
  // still there; none when the pasteboard cannot tell who asks.
  virtual std::optional<bool> text_taken_by(std::uint32_t window) = 0;
};

enum class SyntheticKey { A, C, V };

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Key down then up with only the primary modifier (Command; Control on Linux).
  virtual bool post_primary_chord(SyntheticKey key) = 0;
  // The input clock now: every key posted before is stamped at or before it, every key posted
  // after at or after it. None when it cannot be told.
  virtual std::optional<InputTime> input_time() = 0;
  virtual bool secure_input_enabled() = 0;
};

}  // namespace kivo::platform
