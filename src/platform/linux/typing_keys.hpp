#pragma once
// Which key presses type or edit text in a field: a character, BackSpace, Delete or Enter, with
// neither Control, Alt nor the Super/Meta keys held (those are shortcuts). Shift and AltGr only
// choose the character. Auto-repeat is the caller's to tell.

namespace kivo::platform::linux_desktop {

// `keyval` a GDK key value, `modifiers` the event's GdkModifierType state.
bool types_or_edits(unsigned keyval, unsigned modifiers);

}  // namespace kivo::platform::linux_desktop
