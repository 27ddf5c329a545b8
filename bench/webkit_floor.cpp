// The floors the desktop footprint is compared with: a bare GTK+WebKit program set up like the
// desktop program (its rendering environment, allocator pacing, GTK settings, web context, module
// in the web process and one web process for both views), doing only the least of what the pet
// does. The first window ("webkit floor", 180 x 220, transparent, on top) shows the drawing view;
// the second (412 x 480) is realized and hidden, as the panel is.
//   --sheet PATH      a sprite sheet, decoded at the drawn size (frames of 180 x 220) and kept
//   --fps N           draw one frame of it per 1/N s (a timer up to 50, animation frames above);
//                     0 draws one frame once
//   --tick-ms N       one event batch to each view every N ms
//   --fast-ms N       besides, one batch to the drawing view every N ms (the typing messages)
//   --batch-bytes N   the size of each batch's text
//   --views 1|2       the hidden second view or not
//   --field N         the second window shown with a focused text field instead of hidden; once
//                     it holds N characters, "field full" is printed (the panel's key cost floor)
//   --typing-fps N    each key the field's window takes goes to the drawing view as a batch of its
//                     own (the pet's key strike), and the view draws N frames a second until
//                     --typing-hold-ms (default 1500) after the last one, as the pet reacts to typing
//   --sprites DIR     besides, decode every sheet of DIR and keep it, as the pet's preload does
//                     (body sheets at the drawn frame height, the face atlas at its own size)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/allocator_pacing.hpp"
#include "platform/linux/app_origin.hpp"
#include "platform/linux/page_script.hpp"
#include "platform/linux/rendering_environment.hpp"
#include "platform/linux/web_context.hpp"
#include "platform/linux/web_process/page_events.hpp"

#include <X11/Xlib.h>
#include "platform/linux/x11_undef.hpp"

namespace {

using namespace kivo::platform::linux_desktop;

struct Options {
  std::string sheet;
  long fps = 0;
  long tick_ms = 0;
  long fast_ms = 0;
  long batch_bytes = 64;
  long views = 2;
  long field = 0;
  long typing_fps = 0;
  long typing_hold_ms = 1500;
};

std::string g_sheet;       // the sheet file's bytes
std::string g_sprite_dir;  // --sprites: the folder of the program's sheets
constexpr const char* kSpriteNameChars = "abcdefghijklmnopqrstuvwxyz0123456789_.";
constexpr const char* kFaceAtlas = "companion_faces";

// Latin and Chinese text in the program's font stack (the fonts it draws with), a canvas for the drawing view; both listen to the batches.
constexpr const char* kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: transparent; overflow: hidden; }
body { font-family: -apple-system, BlinkMacSystemFont, PingFang SC, Hiragino Sans GB, Microsoft YaHei, Inter, sans-serif;
       font-size: 13px; }
canvas { display: block; width: 180px; height: 220px; }
textarea { width: 360px; height: 120px; }
</style></head><body><canvas width="180" height="220"></canvas><p>Floor page</p><p>提示词优化 · 安静地陪伴</p><script>
(function () {
  var q = new URLSearchParams(location.search);
  var want = Number(q.get('field')) || 0;
  if (want > 0) {
    var field = document.createElement('textarea');
    document.body.appendChild(field);
    field.focus();
    field.addEventListener('input', function () {
      if (field.value.length === want) window.__KIVO_INTERNALS__.emit('kivo://floor-field-full', want);
    });
  }
  var fps = Number(q.get('fps')) || 0;
  var typingFps = Number(q.get('typingFps')) || 0, typingHold = Number(q.get('typingHold')) || 0;
  var received = 0, struck = -Infinity;
  window.__KIVO_INTERNALS__.listen('kivo://floor-batch', function () { received += 1; });
  window.__KIVO_INTERNALS__.listen('kivo://floor-strike', function () { struck = performance.now(); });
  function rate() { return typingFps > 0 && performance.now() - struck < typingHold ? typingFps : fps; }
  // The program's decoded set: every body sheet at the drawn frame height, the face atlas at its
  // own size, each decoded through an image element into a read-often canvas as the pet does.
  var held = [];
  function decode(name, height) {
    var image = new Image();
    image.src = name === 'sheet' ? '/sheet.webp' : '/sprites/' + name + '.webp';
    return image.decode().then(function () {
      var h = height || image.naturalHeight, w = Math.round(image.naturalWidth * h / image.naturalHeight);
      var c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      var g = c.getContext('2d', { willReadFrequently: true });
      g.imageSmoothingQuality = 'high';
      g.drawImage(image, 0, 0, w, h);
      image.src = '';
      held.push(c);
      return c;
    });
  }
  var set = (q.get('set') || '').split(',').filter(Boolean).map(function (n) { return [n, 220]; })
    .concat((q.get('full') || '').split(',').filter(Boolean).map(function (n) { return [n, 0]; }));
  (function next(i) {
    if (i < set.length) Promise.all(set.slice(i, i + 4).map(function (s) { return decode(s[0], s[1]); })).then(function () { next(i + 4); });
  })(0);
  if (q.get('sheet') !== '1') return;
  var ctx = document.querySelector('canvas').getContext('2d', { willReadFrequently: true });
  var sheet = null, frame = 0, frames = 1, last = 0;
  function draw() {
    ctx.clearRect(0, 0, 180, 220);
    ctx.drawImage(sheet, (frame % frames) * 180, 0, 180, 220, 0, 0, 180, 220);
    frame += 1;
  }
  function onTimer() { draw(); setTimeout(onTimer, 1000 / rate()); }
  function onFrame(t) {
    if (t - last >= 1000 / rate() - 2) { last = t; draw(); }
    requestAnimationFrame(onFrame);
  }
  decode('sheet', 220).then(function (bitmap) {
      sheet = bitmap;
      frames = Math.max(1, Math.floor((bitmap.width + 1) / 180));
      draw();
      if (fps > 50) requestAnimationFrame(onFrame); else if (fps > 0) setTimeout(onTimer, 1000 / fps);
    });
})();
</script></body></html>)HTML";

// A sheet of the sprite folder by its plain name (nothing that could leave the folder).
bool serve_sprite(WebKitURISchemeRequest* request, const std::string& name) {
  if (g_sprite_dir.empty() || name.find_first_not_of(kSpriteNameChars) != std::string::npos ||
      name.find("..") != std::string::npos)
    return false;
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents((g_sprite_dir + "/" + name).c_str(), &data, &size, nullptr)) return false;
  GBytes* bytes = g_bytes_new_take(data, size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), "image/webp");
  g_object_unref(stream);
  g_bytes_unref(bytes);
  return true;
}

// "?set=<body sheets>&full=<face atlas>" for every sheet of the sprite folder.
std::string decoded_set_query() {
  std::string body, full;
  GDir* dir = g_dir_open(g_sprite_dir.c_str(), 0, nullptr);
  if (!dir) return {};
  std::vector<std::string> names;
  while (const char* entry = g_dir_read_name(dir)) {
    std::string n(entry);
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".webp") == 0 && n.find_first_not_of(kSpriteNameChars) == std::string::npos)
      names.push_back(n.substr(0, n.size() - 5));
  }
  g_dir_close(dir);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    std::string& list = n == kFaceAtlas ? full : body;
    list += (list.empty() ? "" : ",") + n;
  }
  return "set=" + body + "&full=" + full;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && std::strncmp(path, "/sprites/", 9) == 0 && serve_sprite(request, path + 9)) return;
  const bool sheet = path && std::strcmp(path, "/sheet.webp") == 0;
  if (!sheet && !(path && std::strcmp(path, "/floor.html") == 0)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = sheet ? g_bytes_new_static(g_sheet.data(), g_sheet.size()) : g_bytes_new_static(kPage, std::strlen(kPage));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   sheet ? "image/webp" : "text/html");
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Every page message (the listen reports) is answered as the program answers them.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  if (char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr) {
    if (std::strstr(text, "kivo://floor-field-full")) {
      std::printf("field full\n");
      std::fflush(stdout);
    }
    g_free(text);
  }
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), reply_text(kivo::json::Value()).c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

struct View {
  WebKitWebView* view = nullptr;
  bool ready = false;  // the module in the web process announced itself
};

gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEventModuleReadyMessage) != 0) return FALSE;
  static_cast<View*>(data)->ready = true;
  return TRUE;
}

std::string g_batch;
const std::string kStrike = R"([["kivo://floor-strike",{"hand":"left"}]])";

void send_batch(View& v, const std::string& batch = g_batch) {
  if (!v.ready) return;
  webkit_web_view_send_message_to_page(
      v.view, webkit_user_message_new(kEventBatchMessage, g_variant_new_bytestring(batch.c_str())), nullptr, nullptr, nullptr);
}

View g_views[2];

gboolean on_field_key(GtkWidget*, GdkEventKey*, gpointer) {
  send_batch(g_views[0], kStrike);
  return FALSE;  // the field takes it as before
}

gboolean on_tick(gpointer count) {
  for (long i = 0; i < GPOINTER_TO_INT(count); ++i) send_batch(g_views[i]);
  return G_SOURCE_CONTINUE;
}

gboolean on_fast(gpointer) {
  send_batch(g_views[0]);
  return G_SOURCE_CONTINUE;
}

GtkWidget* make_window(WebKitWebContext* context, int index, const Options& o) {
  const bool pet = index == 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(window);
  gtk_window_set_title(gw, pet ? "webkit floor" : "webkit floor panel");
  gtk_window_set_decorated(gw, FALSE);
  gtk_window_set_resizable(gw, !pet);
  gtk_window_set_keep_above(gw, TRUE);
  gtk_window_set_skip_taskbar_hint(gw, TRUE);
  gtk_window_set_skip_pager_hint(gw, TRUE);
  gtk_window_set_accept_focus(gw, !pet);
  gtk_window_set_focus_on_map(gw, FALSE);
  gtk_window_set_default_size(gw, pet ? 180 : 412, pet ? 220 : 480);
  if (!pet && o.field > 0) gtk_window_move(gw, 1280, 560);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);

  WebKitUserContentManager* content = new_page_content(pet ? "pet" : "optimizer");
  g_signal_connect(content, ("script-message-with-reply-received::" + std::string(kMessageHandler)).c_str(),
                   G_CALLBACK(on_message), nullptr);
  auto* view = index == 0 ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                         "web-context", context, nullptr))
                          : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                         "related-view", g_views[0].view, nullptr));
  g_object_unref(content);
  g_views[index].view = view;
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_view_message), &g_views[index]);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  std::string uri = app_page_uri("/floor.html");
  if (pet && !o.sheet.empty()) {
    uri += "?sheet=1&fps=" + std::to_string(o.fps);
    if (o.typing_fps > 0) uri += "&typingFps=" + std::to_string(o.typing_fps) + "&typingHold=" + std::to_string(o.typing_hold_ms);
  }
  if (pet && !g_sprite_dir.empty()) uri += (o.sheet.empty() ? "?" : "&") + decoded_set_query();
  if (!pet && o.field > 0) uri += "?field=" + std::to_string(o.field);
  webkit_web_view_load_uri(view, uri.c_str());
  if (pet) gtk_widget_set_size_request(GTK_WIDGET(view), 180, 220);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(window);
  if (pet || o.field > 0) gtk_widget_show(window);
  if (!pet && o.field > 0 && o.typing_fps > 0) g_signal_connect(window, "key-press-event", G_CALLBACK(on_field_key), nullptr);
  return window;
}

long number_after(int& i, int argc, char** argv) { return i + 1 < argc ? std::strtol(argv[++i], nullptr, 10) : 0; }

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) o.sheet = argv[++i];
    else if (std::strcmp(argv[i], "--fps") == 0) o.fps = number_after(i, argc, argv);
    else if (std::strcmp(argv[i], "--tick-ms") == 0) o.tick_ms = number_after(i, argc, argv);
    else if (std::strcmp(argv[i], "--fast-ms") == 0) o.fast_ms = number_after(i, argc, argv);
    else if (std::strcmp(argv[i], "--batch-bytes") == 0) o.batch_bytes = number_after(i, argc, argv);
    else if (std::strcmp(argv[i], "--sprites") == 0 && i + 1 < argc) g_sprite_dir = argv[++i];
    else if (std::strcmp(argv[i], "--views") == 0) o.views = number_after(i, argc, argv) == 1 ? 1 : 2;
    else if (std::strcmp(argv[i], "--field") == 0) o.field = number_after(i, argc, argv);
    else if (std::strcmp(argv[i], "--typing-fps") == 0) o.typing_fps = number_after(i, argc, argv);
    else if (std::strcmp(argv[i], "--typing-hold-ms") == 0) o.typing_hold_ms = number_after(i, argc, argv);
  }
  if (!o.sheet.empty()) {
    std::ifstream in(o.sheet, std::ios::binary);
    g_sheet.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (g_sheet.empty()) {
      std::fprintf(stderr, "webkit floor: cannot read %s\n", o.sheet.c_str());
      return 2;
    }
  }
  // The batch: one entry whose payload pads it to the program's size.
  const std::string head = "[[\"kivo://floor-batch\",{\"pad\":\"", tail = "\"}]]";
  const long pad = o.batch_bytes - static_cast<long>(head.size() + tail.size());
  g_batch = head + std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, 'x') + tail;

  // As the desktop program opens its desktop.
  XInitThreads();
  gdk_set_allowed_backends("x11");
  apply_rendering_environment();
  slow_down_allocator_scavenger();
  if (!gtk_init_check(&argc, &argv)) return 1;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_set(settings, "gtk-cursor-blink", FALSE, nullptr);
  WebKitWebContext* context = new_web_context();
  register_app_scheme(context, serve);

  GtkWidget* first = make_window(context, 0, o);
  if (o.views == 2) make_window(context, 1, o);
  g_signal_connect(first, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (o.tick_ms > 0) g_timeout_add(static_cast<guint>(o.tick_ms), on_tick, GINT_TO_POINTER(o.views));
  if (o.fast_ms > 0) g_timeout_add(static_cast<guint>(o.fast_ms), on_fast, nullptr);
  gtk_main();
  g_object_unref(context);
  return 0;
}
