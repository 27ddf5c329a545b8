// A small GTK application for the accessibility test: a text view and a password entry in one
// window at a known place. It focuses the text view, and switches focus between the two on
// SIGUSR1. Prints "ready" once its window is mapped. Arguments "X Y" place the window elsewhere.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include "test_window_ready.hpp"

#include <cstdio>
#include <cstdlib>

namespace {

GtkWidget* text_view = nullptr;
GtkWidget* password = nullptr;

gboolean toggle_focus(gpointer) {
  gtk_widget_grab_focus(gtk_widget_has_focus(text_view) ? password : text_view);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kivo accessibility test");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  const int x = argc >= 3 ? std::atoi(argv[1]) : 100;
  const int y = argc >= 3 ? std::atoi(argv[2]) : 120;
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  text_view = gtk_text_view_new();
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view)), "hello kivo\nsecond line", -1);
  gtk_widget_set_size_request(text_view, 560, 200);
  password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_text(GTK_ENTRY(password), "hunter2");
  gtk_box_pack_start(GTK_BOX(box), text_view, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(text_view);
  g_unix_signal_add(SIGUSR1, toggle_focus, nullptr);
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  announce_ready_after(window, 300);
  gtk_main();
  return 0;
}
