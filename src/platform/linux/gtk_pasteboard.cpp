#include "platform/linux/gtk_pasteboard.hpp"

#include <gtk/gtk.h>

#include <cstring>

#include "platform/linux/main_call.hpp"
#include "support/unicode.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>
#include "platform/linux/x11_undef.hpp"

namespace kivo::platform::linux_desktop {
namespace {

constexpr std::size_t kMaxSnapshotBytes = 32u * 1024 * 1024;

GtkClipboard* clipboard() {
  GdkDisplay* d = gdk_display_get_default();
  return d ? gtk_clipboard_get_for_display(d, GDK_SELECTION_CLIPBOARD) : nullptr;
}

constexpr std::size_t kMaxTakers = 64;
constexpr std::size_t kMaxOwners = 64;

// A request for the clipboard's data, not for its list of targets or its time.
bool requests_clipboard_data(const XSelectionRequestEvent& request) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || request.selection != gdk_x11_get_xatom_by_name_for_display(d, "CLIPBOARD")) return false;
  for (const char* meta : {"TARGETS", "TIMESTAMP", "SAVE_TARGETS", "DELETE"})
    if (request.target == gdk_x11_get_xatom_by_name_for_display(d, meta)) return false;
  return true;
}

// The bits of a resource id that the X server gives each client alike; the rest names the client.
std::optional<std::uint32_t> resource_id_mask(const std::string& display_name) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen);
  std::optional<std::uint32_t> mask;
  if (!xcb_connection_has_error(c)) mask = xcb_get_setup(c)->resource_id_mask;
  xcb_disconnect(c);
  if (mask && *mask == 0) mask.reset();
  return mask;
}

bool same_client(unsigned long a, unsigned long b, std::uint32_t mask) {
  return (a & ~static_cast<unsigned long>(mask)) == (b & ~static_cast<unsigned long>(mask));
}

GdkFilterReturn selection_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkPasteboard*>(data);
  auto* ev = static_cast<XEvent*>(xevent);
  // Seen before GTK answers it: a paste of this program's text is noted before the text can go.
  if (ev->type == SelectionRequest && requests_clipboard_data(ev->xselectionrequest))
    self->note_text_request(ev->xselectionrequest.requestor);
  if (self->xfixes_event_base() < 0 || ev->type != self->xfixes_event_base() + XFixesSelectionNotify) return GDK_FILTER_CONTINUE;
  // Our own takeovers were counted when they were made; their notices arrive later, through the
  // event loop, and would move the count past what the writer was told. (GDK wraps other
  // programs' owner windows too, as foreign windows.)
  const auto* notice = reinterpret_cast<const XFixesSelectionNotifyEvent*>(ev);
  GdkDisplay* d = gdk_display_get_default();
  GdkWindow* owner = notice->owner != 0 && d ? gdk_x11_window_lookup_for_display(d, notice->owner) : nullptr;
  const bool ours = notice->subtype == XFixesSetSelectionOwnerNotify && owner &&
                    gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
  // GTK asks for the same notices for its own clipboard objects: one change can come twice.
  if (!ours && self->first_notice_of_change(notice->subtype, notice->owner, notice->selection_timestamp))
    self->foreign_change(notice->subtype == XFixesSetSelectionOwnerNotify ? notice->owner : 0,
                         notice->selection_timestamp);
  return GDK_FILTER_CONTINUE;
}

// Targets that describe the selection rather than hold its data.
bool meta_target(const std::string& name) {
  return name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" || name == "SAVE_TARGETS" || name == "DELETE" ||
         name == "INSERT_PROPERTY" || name == "INSERT_SELECTION";
}

struct Restored {
  std::vector<PasteboardItem> items;
};

void provide(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  auto* restored = static_cast<Restored*>(owner);
  if (info >= restored->items.size()) return;
  const auto& item = restored->items[info];
  gtk_selection_data_set(data, gdk_atom_intern(item.type.c_str(), FALSE), 8,
                         reinterpret_cast<const guchar*>(item.bytes.data()), static_cast<gint>(item.bytes.size()));
}

void release(GtkClipboard*, gpointer owner) { delete static_cast<Restored*>(owner); }

// How long a read waits for the clipboard's owner to answer.
constexpr std::chrono::milliseconds kReadAnswerBound{2000};
constexpr std::chrono::milliseconds kSnapshotAnswerBound{4000};

using Items = std::optional<std::vector<PasteboardItem>>;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<std::shared_ptr<MainAnswer<std::optional<std::string>>>> answer(
      static_cast<std::shared_ptr<MainAnswer<std::optional<std::string>>>*>(data));
  (*answer)->give(text ? std::optional<std::string>(text) : std::nullopt);
}

// A snapshot on its way: the owner's targets, asked for one after another.
struct SnapshotRead {
  std::shared_ptr<MainAnswer<Items>> answer;
  std::vector<GdkAtom> targets;
  std::size_t next = 0;
  std::string type;  // the name of targets[next], once asked for
  std::vector<PasteboardItem> items;
  std::size_t total = 0;
};

void on_contents(GtkClipboard* clipboard, GtkSelectionData* data, gpointer read);

// Asks for the next target that holds data, or gives the items once none is left. The request's
// answer may come before it returns (this program's own clipboard): nothing follows it here.
void ask_next_target(GtkClipboard* clipboard, std::unique_ptr<SnapshotRead> read) {
  while (read->next < read->targets.size()) {
    gchar* name = gdk_atom_name(read->targets[read->next]);
    read->type = name ? name : "";
    g_free(name);
    if (!read->type.empty() && !meta_target(read->type)) break;
    ++read->next;
  }
  if (!read->answer->wanted()) return;
  if (read->next == read->targets.size()) return read->answer->give(std::move(read->items));
  const GdkAtom target = read->targets[read->next];
  gtk_clipboard_request_contents(clipboard, target, on_contents, read.release());
}

void on_contents(GtkClipboard* clipboard, GtkSelectionData* data, gpointer pending) {
  std::unique_ptr<SnapshotRead> read(static_cast<SnapshotRead*>(pending));
  // A target that yields nothing has nothing to put back.
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  const guchar* bytes = data ? gtk_selection_data_get_data(data) : nullptr;
  if (length > 0 && bytes) {
    const auto size = static_cast<std::size_t>(length);
    if (read->total + size > kMaxSnapshotBytes) return read->answer->give(std::nullopt);
    read->items.push_back(PasteboardItem{read->type, std::string(reinterpret_cast<const char*>(bytes), size)});
    read->total += size;
  }
  ++read->next;
  ask_next_target(clipboard, std::move(read));
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint n, gpointer pending) {
  std::unique_ptr<SnapshotRead> read(static_cast<SnapshotRead*>(pending));
  if (!atoms || n < 0) return read->answer->give(std::nullopt);
  read->targets.assign(atoms, atoms + n);
  ask_next_target(clipboard, std::move(read));
}

}  // namespace

GtkPasteboard::GtkPasteboard(Scheduler& scheduler) : scheduler_(scheduler) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return;
  Display* dpy = GDK_DISPLAY_XDISPLAY(d);
  if (const char* name = DisplayString(dpy)) display_name_ = name;
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(dpy, &event_base, &error_base)) return;
  xfixes_event_base_ = event_base;
  XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "CLIPBOARD", False),
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  gdk_window_add_filter(nullptr, selection_filter, this);
}

GtkPasteboard::~GtkPasteboard() {
  if (xfixes_event_base_ >= 0) gdk_window_remove_filter(nullptr, selection_filter, this);
}

std::int64_t GtkPasteboard::change_count() { return xfixes_event_base_ < 0 ? -1 : count_.load(); }

std::int64_t GtkPasteboard::own_change_count() { return xfixes_event_base_ < 0 ? -1 : own_count_.load(); }

PasteboardWrite GtkPasteboard::write_text(std::string_view utf8) {
  std::string text(utf8);
  if (!support::is_valid_utf8(text)) return PasteboardWrite::StringCreation;
  return call_on_main<PasteboardWrite>(scheduler_, [this, text] {
    GtkClipboard* c = clipboard();
    if (!c) return PasteboardWrite::NoPasteboard;
    gtk_clipboard_set_text(c, text.data(), static_cast<gint>(text.size()));
    owner_changed();
    set_own_text(true);
    return PasteboardWrite::Ok;
  }, PasteboardWrite::Unavailable);
}

std::optional<std::string> GtkPasteboard::read_text() {
  using Text = std::optional<std::string>;
  return ask_on_main<Text>(scheduler_, [](const std::shared_ptr<MainAnswer<Text>>& answer) {
    GtkClipboard* c = clipboard();
    if (!c) return answer->give(std::nullopt);
    gtk_clipboard_request_text(c, on_text, new std::shared_ptr<MainAnswer<Text>>(answer));
  }, std::nullopt, kReadAnswerBound);
}

std::optional<std::vector<PasteboardItem>> GtkPasteboard::snapshot() {
  return ask_on_main<Items>(scheduler_, [](const std::shared_ptr<MainAnswer<Items>>& answer) {
    GtkClipboard* c = clipboard();
    GdkDisplay* d = gdk_display_get_default();
    if (!c || !d || !GDK_IS_X11_DISPLAY(d)) return answer->give(std::nullopt);
    Display* dpy = GDK_DISPLAY_XDISPLAY(d);
    // No owner is an empty clipboard; an owner that will not list its targets is one we cannot copy.
    if (XGetSelectionOwner(dpy, gdk_x11_get_xatom_by_name_for_display(d, "CLIPBOARD")) == 0)
      return answer->give(std::vector<PasteboardItem>{});
    gtk_clipboard_request_targets(c, on_targets, new SnapshotRead{answer, {}, 0, {}, {}, 0});
  }, Items{}, kSnapshotAnswerBound);
}

bool GtkPasteboard::restore(const std::vector<PasteboardItem>& items) {
  if (items.empty()) {
    clear();
    return true;
  }
  auto copy = std::make_shared<std::vector<PasteboardItem>>(items);
  return call_on_main<bool>(scheduler_, [this, copy] {
    GtkClipboard* c = clipboard();
    if (!c) return false;
    std::vector<GtkTargetEntry> entries;
    for (std::size_t i = 0; i < copy->size(); ++i)
      entries.push_back(GtkTargetEntry{const_cast<gchar*>((*copy)[i].type.c_str()), 0, static_cast<guint>(i)});
    auto* owner = new Restored{*copy};
    // The entries' names are copied by GTK; the owner keeps the bytes until another owner comes.
    if (!gtk_clipboard_set_with_data(c, entries.data(), static_cast<guint>(entries.size()), provide, release, owner)) {
      delete owner;
      return false;
    }
    owner_changed();
    set_own_text(false);
    return true;
  }, false);
}

void GtkPasteboard::clear() {
  call_on_main<bool>(scheduler_, [this] {
    GtkClipboard* c = clipboard();
    if (!c) return false;
    // Owning the selection with no targets is what "no contents" looks like to other programs;
    // letting go of it instead would look like any other owner leaving.
    static GtkTargetEntry none{const_cast<gchar*>("KIVO_EMPTY"), 0, 0};
    auto* owner = new Restored{};
    if (!gtk_clipboard_set_with_data(c, &none, 0, provide, release, owner)) {
      delete owner;
      return false;
    }
    owner_changed();
    set_own_text(false);
    return true;
  }, false);
}

void GtkPasteboard::set_own_text(bool own) {
  std::lock_guard<std::mutex> g(takers_mutex_);
  own_text_ = own;
  takers_.clear();
}

void GtkPasteboard::note_text_request(unsigned long requestor) {
  std::lock_guard<std::mutex> g(takers_mutex_);
  if (own_text_ && takers_.size() < kMaxTakers) takers_.push_back(requestor);
}

void GtkPasteboard::foreign_change(unsigned long owner, unsigned long taken) {
  std::lock_guard<std::mutex> g(takers_mutex_);
  const std::int64_t count = count_.fetch_add(1) + 1;
  own_text_ = false;
  if (owners_.size() >= kMaxOwners) owners_.erase(owners_.begin());
  owners_.push_back(Change{count, owner, taken});
}

std::optional<std::uint32_t> GtkPasteboard::client_mask() {
  static const std::optional<std::uint32_t> mask = resource_id_mask(display_name_);
  if (xfixes_event_base_ < 0) return std::nullopt;
  return mask;
}

std::optional<bool> GtkPasteboard::text_taken_by(std::uint32_t window) {
  // The requestor is rarely the window pasted into (toolkits ask from a hidden window of their
  // own), but it is one of the same X client: the same resource id outside the server's mask.
  const auto mask = client_mask();
  if (!mask) return std::nullopt;
  std::lock_guard<std::mutex> g(takers_mutex_);
  for (const unsigned long taker : takers_)
    if (same_client(taker, window, *mask)) return true;
  return false;
}

std::optional<std::vector<Takeover>> GtkPasteboard::takeovers_since(std::optional<std::uint32_t> window,
                                                                    std::int64_t since) {
  // Toolkits own the clipboard from a hidden window of their own too: the client is compared.
  const auto mask = client_mask();
  if (!mask) return std::nullopt;
  std::lock_guard<std::mutex> g(takers_mutex_);
  // Older changes than the ones kept cannot be told apart.
  if (owners_.size() >= kMaxOwners && owners_.front().count > since + 1) return std::nullopt;
  std::vector<Takeover> out;
  for (const auto& c : owners_) {
    if (c.count <= since) continue;
    Takeover t{c.count, c.owner != 0 && window && same_client(c.owner, *window, *mask), std::nullopt};
    if (c.owner != 0) t.taken = static_cast<InputTime>(c.taken);
    out.push_back(t);
  }
  return out;
}

}  // namespace kivo::platform::linux_desktop
