// A clipboard manager for the desktop tests that keeps the clipboard alive as common ones do: after
// every change by another program it asks for the text and takes the clipboard over with that same
// text. It prints "ready" once it watches, and "kept <bytes>" after each takeover.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

void take_over(GtkClipboard* clipboard, const gchar* text, gpointer) {
  if (!text) return;
  gtk_clipboard_set_text(clipboard, text, -1);
  std::printf("kept %zu\n", std::strlen(text));
  std::fflush(stdout);
}

void owner_changed(GtkClipboard* clipboard, GdkEvent* event, gpointer) {
  GdkWindow* owner = event->owner_change.owner;
  // Its own takeovers come back as changes too; an owner that left has nothing to keep.
  if (!owner || gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN) return;
  gtk_clipboard_request_text(clipboard, take_over, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  g_signal_connect(clipboard, "owner-change", G_CALLBACK(owner_changed), nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
