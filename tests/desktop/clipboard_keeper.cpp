// A clipboard manager for the desktop tests that keeps the clipboard alive as common ones do: after
// every change by another program it asks for the text and takes the clipboard over with that same
// text. It prints "ready" once it watches, and "kept <bytes>" after each takeover.
// With --at-exit it keeps the clipboard only when its owner asks, as programs do when they end: it
// owns CLIPBOARD_MANAGER and answers a SAVE_TARGETS request once it took the clipboard's text over
// ("saved <bytes>"; a clipboard without text is refused, "refused").
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstring>

#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"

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

Display* dpy() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
Atom atom(const char* name) { return gdk_x11_get_xatom_by_name(name); }

// The answer to a SAVE_TARGETS request: its property once the text is kept, None when refused.
void answer(const XSelectionRequestEvent& request, bool kept) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = request.display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  // A request without a property (an old form) names its target as the property.
  reply.xselection.property = !kept ? None : request.property != None ? request.property : request.target;
  reply.xselection.time = request.time;
  XSendEvent(dpy(), request.requestor, False, NoEventMask, &reply);
  XFlush(dpy());
}

void save(GtkClipboard* clipboard, const gchar* text, gpointer data) {
  auto* request = static_cast<XSelectionRequestEvent*>(data);
  if (text) {
    gtk_clipboard_set_text(clipboard, text, -1);
    std::printf("saved %zu\n", std::strlen(text));
  } else {
    std::printf("refused\n");
  }
  std::fflush(stdout);
  answer(*request, text != nullptr);
  delete request;
}

GdkFilterReturn manager_requests(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != SelectionRequest || ev->xselectionrequest.selection != atom("CLIPBOARD_MANAGER"))
    return GDK_FILTER_CONTINUE;
  if (ev->xselectionrequest.target != atom("SAVE_TARGETS")) {
    answer(ev->xselectionrequest, false);
    return GDK_FILTER_REMOVE;
  }
  std::printf("asked to save\n");
  std::fflush(stdout);
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), save,
                             new XSelectionRequestEvent(ev->xselectionrequest));
  return GDK_FILTER_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (argc > 1 && std::strcmp(argv[1], "--at-exit") == 0) {
    const Window window = XCreateSimpleWindow(dpy(), DefaultRootWindow(dpy()), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy(), atom("CLIPBOARD_MANAGER"), window, CurrentTime);
    if (XGetSelectionOwner(dpy(), atom("CLIPBOARD_MANAGER")) != window) {
      std::printf("another manager runs\n");
      return 1;
    }
    gdk_window_add_filter(nullptr, manager_requests, nullptr);
  } else {
    g_signal_connect(clipboard, "owner-change", G_CALLBACK(owner_changed), nullptr);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
