/*
 * Turns WebKit's load signals into counts and into calls on the deadline, and keeps one GLib
 * timeout set for the moment the deadline names. Whatever changes the deadline calls arm()
 * afterwards, so that the timeout follows it; when it fires, on_due() moves the deadline on and
 * calls the reload callback. The signals and the timeout carry a bare `this`, so the destructor
 * has to take both away.
 */
#include "platform/linux/page_load_watch.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>

namespace kivo::platform::linux_desktop {
namespace {

PageLoadDeadline::Clock::time_point now() { return PageLoadDeadline::Clock::now(); }

}  // namespace

PageLoadWatch::PageLoadWatch(WebKitWebView* view, std::function<void()> reload) : view_(view), reload_(std::move(reload)) {
  // GObject sets view_ to null when the view goes first; the destructor, arm() and on_due() test
  // for that.
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_gone), this);
  // Before its first load has even begun.
  deadline_.unloaded(now());
  arm();
}

PageLoadWatch::~PageLoadWatch() {
  if (timer_) g_source_remove(timer_);
  if (!view_) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

void PageLoadWatch::on_load_changed(WebKitWebView*, int event, void* data) {
  auto* self = static_cast<PageLoadWatch*>(data);
  PageLoadFacts& f = self->facts_;
  if (event == WEBKIT_LOAD_STARTED) {
    ++f.started;
    self->deadline_.started(now());
  }
  if (event == WEBKIT_LOAD_COMMITTED) ++f.committed;
  if (event == WEBKIT_LOAD_FINISHED) {
    ++f.finished;
    self->deadline_.finished();
  }
  self->arm();
}

int PageLoadWatch::on_load_failed(WebKitWebView*, int, const char*, void* error, void* data) {
  auto* self = static_cast<PageLoadWatch*>(data);
  auto* e = static_cast<GError*>(error);
  // A load cut short by the next one (a reload, a navigation) did not fail the page.
  if (e && g_error_matches(e, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  ++self->facts_.failed;
  self->facts_.last_failure = e && e->message ? e->message : "unknown";
  self->deadline_.failed(now());
  self->arm();
  return FALSE;
}

void PageLoadWatch::on_process_gone(WebKitWebView*, int, void* data) {
  auto* self = static_cast<PageLoadWatch*>(data);
  ++self->facts_.process_ended;
  self->deadline_.unloaded(now());
  self->arm();
}

// Replaces the pending timeout, so there is one at most. A due time already past gives a negative
// wait, raised to 0 so that the unsigned cast cannot turn it into a huge one.
void PageLoadWatch::arm() {
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  const auto due = deadline_.due();
  if (!due || !view_) return;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now()).count();
  timer_ = g_timeout_add(static_cast<guint>(std::max<long long>(wait, 0)), on_due, this);
}

int PageLoadWatch::on_due(void* data) {
  auto* self = static_cast<PageLoadWatch*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten before arm() could remove
  // it.
  self->timer_ = 0;
  if (!self->view_) return G_SOURCE_REMOVE;
  ++self->facts_.reloaded;
  self->deadline_.reloading(now());
  self->arm();
  self->reload_();
  return G_SOURCE_REMOVE;
}

}  // namespace kivo::platform::linux_desktop
