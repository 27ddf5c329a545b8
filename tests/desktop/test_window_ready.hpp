#pragma once
// The GTK test applications' start signal: once the window is mapped, it takes the input focus
// (there is no window manager under Xvfb to give it) and "ready" goes to standard output.
#include <gtk/gtk.h>

#include <cstdio>

inline void announce_ready_after(GtkWidget* window, guint delay_ms) {
  g_timeout_add(delay_ms, [](gpointer w) -> gboolean {
    gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(w)), GDK_CURRENT_TIME);
    std::printf("ready\n");
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
  }, window);
}
