// The floors the desktop footprint is compared with: one GTK window with one WebKit view showing an
// empty page, nothing else; with --tick-ms N the window process also sends the page one small
// message every N ms, the least a page costs that is told something on every slow tick.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

namespace {

gboolean send_tick(gpointer view) {
  static guint64 seq = 0;
  ++seq;
  webkit_web_view_send_message_to_page(WEBKIT_WEB_VIEW(view), webkit_user_message_new("tick", g_variant_new_uint64(seq)),
                                       nullptr, nullptr, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  long tick_ms = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--tick-ms") == 0) tick_ms = std::strtol(argv[i + 1], nullptr, 10);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "webkit floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  if (tick_ms > 0) g_timeout_add(static_cast<guint>(tick_ms), send_tick, view);
  gtk_main();
  return 0;
}
