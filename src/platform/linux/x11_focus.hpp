#pragma once
// The X input focus where no window manager runs: nobody moves it when a focused window hides,
// so a window that took it gives it back to the window it took it from.

typedef struct _GdkDisplay GdkDisplay;

namespace kivo::platform::linux_desktop {

// The window holding the X input focus; 0 for none, PointerRoot or the root window.
unsigned long x_focus_holder(GdkDisplay* display);

// Whether the X input focus lies on window or inside it.
bool x_focus_within(GdkDisplay* display, unsigned long window);

// Gives the X input focus to window if it is still on the screen; false when it is gone or unmapped.
bool x_give_focus(GdkDisplay* display, unsigned long window);

}  // namespace kivo::platform::linux_desktop
