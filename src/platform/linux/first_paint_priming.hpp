#pragma once
// A window that starts hidden is shown once, off the screen and without the focus, until its page
// has painted a frame, then hidden again. A web view's first frames after its first mapping take
// seconds; spent here, they would otherwise be spent by the first real showing, which would draw
// in pieces or keep the user waiting.
#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;
typedef struct _WebKitWebView WebKitWebView;

namespace kivo::platform::linux_desktop {

class FirstPaintPriming {
 public:
  FirstPaintPriming(GtkWidget* window, WebKitWebView* view);
  ~FirstPaintPriming();
  FirstPaintPriming(const FirstPaintPriming&) = delete;
  FirstPaintPriming& operator=(const FirstPaintPriming&) = delete;

  // Maps the window with one pixel of its corner on the screen, once, unless it is shown already.
  void start();
  // While true, the window is mapped for the priming only: it counts as hidden to the program.
  bool active() const { return active_; }
  // Ends a priming under way: the window is unmapped (a show then maps it again, managed).
  void stop();
  // What the window's focus settings become when a priming under way ends.
  void set_focus_after(bool accept_focus, bool focus_on_map) {
    accepted_focus_ = accept_focus;
    focus_on_map_ = focus_on_map;
  }

 private:
  static void painted(GObject* source, GAsyncResult* result, void* self);

  GtkWidget* window_;
  WebKitWebView* view_;
  bool started_ = false;
  bool active_ = false;
  bool accepted_focus_ = true;
  bool focus_on_map_ = true;
  unsigned timeout_ = 0;
  GCancellable* cancellable_ = nullptr;
};

}  // namespace kivo::platform::linux_desktop
