// A GTK window with one multi-line text field for the magic shortcut's desktop test. It prints the
// field's text as a JSON string line ("text <json>") at start and after every change, "ready" once
// its window is mapped and focused, and on SIGUSR2 the clipboard's text ("clipboard <json>" or
// "clipboard null"). --clipboard=TEXT puts TEXT on the clipboard at start, as a user's copy.
// --stop-at-paste stops the process (SIGSTOP, after printing "stopping") the first time another
// program takes the clipboard, before it handles the keys that follow; the test resumes it.
// --max-length=N makes the field a one-line entry that keeps at most N characters (a paste is cut
// off).
// --stall-at-select=MS holds the process's main loop for MS milliseconds at the first Ctrl+A
// (after printing "stalling"), as a busy application does: it answers nothing meanwhile and then
// handles the keys that came.
// --copy-later makes Ctrl+C and Ctrl+X copy from the main loop after the key was handled, as an
// application whose copy goes through another process does: the clipboard's owner then carries the
// time of the copy, not the key's.
//
// With --opaque the field's accessible object shows no text: assistive technologies see an
// editable, focused, empty text area, so the text has to be copied out with the keyboard and the
// clipboard, as with many real applications.
#include <glib-unix.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "test_window_ready.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace {

// The text view's own accessible (position, size, focus, editable) whose text interface shows
// nothing.
struct OpaqueAccessible {
  GtkTextViewAccessible parent;
};
struct OpaqueAccessibleClass {
  GtkTextViewAccessibleClass parent_class;
};
GType opaque_accessible_get_type();
void opaque_text_init(AtkTextIface* iface);
G_DEFINE_TYPE_WITH_CODE(OpaqueAccessible, opaque_accessible, GTK_TYPE_TEXT_VIEW_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, opaque_text_init))

gchar* no_text(AtkText*, gint, gint) { return g_strdup(""); }
gint no_characters(AtkText*) { return 0; }
gint no_caret(AtkText*) { return 0; }
gunichar no_character(AtkText*, gint) { return 0; }
gint no_selections(AtkText*) { return 0; }

void opaque_text_init(AtkTextIface* iface) {
  iface->get_text = no_text;
  iface->get_character_count = no_characters;
  iface->get_caret_offset = no_caret;
  iface->get_character_at_offset = no_character;
  iface->get_n_selections = no_selections;
}

void opaque_accessible_class_init(OpaqueAccessibleClass*) {}
void opaque_accessible_init(OpaqueAccessible*) {}

// A text view whose accessible is the opaque one.
struct OpaqueTextView {
  GtkTextView parent;
};
struct OpaqueTextViewClass {
  GtkTextViewClass parent_class;
};
GType opaque_text_view_get_type();
G_DEFINE_TYPE(OpaqueTextView, opaque_text_view, GTK_TYPE_TEXT_VIEW)
void opaque_text_view_class_init(OpaqueTextViewClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), opaque_accessible_get_type());
}
void opaque_text_view_init(OpaqueTextView*) {}

std::string json_string(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void print_text(GtkTextBuffer* buffer, gpointer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::printf("text %s\n", json_string(text).c_str());
  std::fflush(stdout);
  g_free(text);
}

void print_clipboard(GtkClipboard*, const gchar* text, gpointer) {
  std::printf("clipboard %s\n", text ? json_string(text).c_str() : "null");
  std::fflush(stdout);
}

void stop_when_taken(GtkClipboard*, GdkEvent* event, gpointer) {
  static bool stopped = false;
  GdkWindow* owner = event->owner_change.owner;
  if (stopped || !owner || gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN) return;
  stopped = true;
  std::printf("stopping\n");
  std::fflush(stdout);
  std::raise(SIGSTOP);
}

void print_entry_text(GtkEditable* entry, gpointer) {
  std::printf("text %s\n", json_string(gtk_entry_get_text(GTK_ENTRY(entry))).c_str());
  std::fflush(stdout);
}

int stall_ms = 0;
bool copy_later = false;

gboolean copy_now(gpointer data) {
  auto* field = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(data), "field"));
  g_signal_emit_by_name(field, g_object_get_data(G_OBJECT(data), "cut") ? "cut-clipboard" : "copy-clipboard");
  return G_SOURCE_REMOVE;
}

gboolean copy_after_the_key(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (!copy_later || !(event->state & GDK_CONTROL_MASK)) return FALSE;
  const bool cut = event->keyval == GDK_KEY_x || event->keyval == GDK_KEY_X;
  if (!cut && event->keyval != GDK_KEY_c && event->keyval != GDK_KEY_C) return FALSE;
  g_object_set_data(G_OBJECT(window), "cut", cut ? window : nullptr);
  g_timeout_add(30, copy_now, window);
  return TRUE;
}

gboolean stall_at_select(GtkWidget*, GdkEventKey* event, gpointer) {
  if (stall_ms <= 0 || !(event->state & GDK_CONTROL_MASK) || (event->keyval != GDK_KEY_a && event->keyval != GDK_KEY_A))
    return FALSE;
  std::printf("stalling\n");
  std::fflush(stdout);
  g_usleep(static_cast<gulong>(stall_ms) * 1000);
  stall_ms = 0;
  return FALSE;
}

gboolean ask_clipboard(gpointer) {
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), print_clipboard, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool opaque = false;
  bool stop_at_paste = false;
  int max_length = 0;
  const char* initial = "make this prompt better";
  const char* copied = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--opaque") == 0) opaque = true;
    else if (std::strcmp(argv[i], "--stop-at-paste") == 0) stop_at_paste = true;
    else if (std::strncmp(argv[i], "--clipboard=", 12) == 0) copied = argv[i] + 12;
    else if (std::strncmp(argv[i], "--max-length=", 13) == 0) max_length = std::atoi(argv[i] + 13);
    else if (std::strncmp(argv[i], "--stall-at-select=", 18) == 0) stall_ms = std::atoi(argv[i] + 18);
    else if (std::strcmp(argv[i], "--copy-later") == 0) copy_later = true;
    else initial = argv[i];
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kivo magic test");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 420);
  gtk_window_move(GTK_WINDOW(window), 80, 100);
  GtkWidget* field = nullptr;
  if (max_length > 0) {
    field = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(field), max_length);
    gtk_entry_set_text(GTK_ENTRY(field), initial);
    g_signal_connect(field, "changed", G_CALLBACK(print_entry_text), nullptr);
  } else {
    field = opaque ? GTK_WIDGET(g_object_new(opaque_text_view_get_type(), nullptr)) : gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(field), GTK_WRAP_WORD_CHAR);
    gtk_widget_set_size_request(field, 600, 300);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
    gtk_text_buffer_set_text(buffer, initial, -1);
    g_signal_connect(buffer, "changed", G_CALLBACK(print_text), nullptr);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(opaque ? "Field hidden from assistive technologies" : "Readable field"),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), field, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(stall_at_select), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(copy_after_the_key), nullptr);
  g_object_set_data(G_OBJECT(window), "field", field);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(field);
  if (max_length > 0)
    print_entry_text(GTK_EDITABLE(field), nullptr);
  else
    print_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), nullptr);
  if (copied) gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), copied, -1);
  if (stop_at_paste)
    g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change", G_CALLBACK(stop_when_taken), nullptr);
  g_unix_signal_add(SIGUSR2, ask_clipboard, nullptr);
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  announce_ready_after(window, 300);
  gtk_main();
  return 0;
}
