/*
 * Holds one snapshot of the bubble and maps it to JSON. A default payload is idle and offers no
 * action, so code that builds another phase sets only what differs. The codec reads the members
 * through the pointers listed in its tuple.
 */
#pragma once
// What the pet's magic bubble shows and offers: payload of "kivo://magic-state" and of
// `get_magic_state`.
#include <optional>
#include <string>

#include "support/json.hpp"

namespace kivo::magic_optimizer {

struct MagicStatePayload {
  std::string phase = "idle";
  std::string shortcutLabel;
  std::optional<std::string> targetApp;
  std::optional<std::string> matchedRoleTitle;
  std::optional<std::string> bubbleText;
  bool canConfirmConsent = false;
  bool canTriggerCast = false;
  bool canCancel = false;
  bool canUndo = false;
  bool canMuteApp = false;

  // For example, idle("Ctrl+K") has that label, three absent texts and five false flags.
  static MagicStatePayload idle(std::string shortcut_label) {
    MagicStatePayload p;
    p.shortcutLabel = std::move(shortcut_label);
    return p;
  }
  // Compares all members, so a new one takes part without a change here.
  bool operator==(const MagicStatePayload&) const = default;
};

}  // namespace kivo::magic_optimizer

// Every key is always written; absent texts as null.
template <>
struct kivo::json::Codec<kivo::magic_optimizer::MagicStatePayload>
    : kivo::json::Record<kivo::magic_optimizer::MagicStatePayload> {
  using T = kivo::magic_optimizer::MagicStatePayload;
  static constexpr std::string_view name = "MagicStatePayload";
  // A new member must be added here as well, or it will not reach the pages.
  static constexpr auto fields = std::make_tuple(
      kivo::json::field("phase", &T::phase), kivo::json::field("shortcutLabel", &T::shortcutLabel),
      kivo::json::field("targetApp", &T::targetApp), kivo::json::field("matchedRoleTitle", &T::matchedRoleTitle),
      kivo::json::field("bubbleText", &T::bubbleText), kivo::json::field("canConfirmConsent", &T::canConfirmConsent),
      kivo::json::field("canTriggerCast", &T::canTriggerCast), kivo::json::field("canCancel", &T::canCancel),
      kivo::json::field("canUndo", &T::canUndo), kivo::json::field("canMuteApp", &T::canMuteApp));
};
