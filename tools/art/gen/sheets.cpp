/*
 * Renders one skin's clips into WebP sheets, one file per clip with its frames side by side. Names
 * are resolved before any thread starts, so an unknown one throws with nothing written. The
 * workers then draw clip numbers from a shared counter until it runs out or one of them fails.
 * Sheets finished before a failure stay on disk.
 */
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../clips/catalogue.hpp"
#include "../core/frame.hpp"
#include "../core/image_io.hpp"
#include "outputs.hpp"

namespace kivo::art {

namespace {

Bytes render_sheet(const ClipInfo& clip, const Palette& pal) {
  // One frame-sized surface reused for every frame keeps Cairo's clip masks and the page faults small.
  const int w = kFrameW * clip.frames;
  Argb argb(static_cast<size_t>(w) * kFrameH);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFrameW, kFrameH);
  for (int i = 0; i < clip.frames; ++i) {
    cairo_t* cr = cairo_create(s);
    // The surface still holds the previous frame, and drawing with OVER would let it show through
    // the transparent parts.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    render_frame(cr, 0, 0, clip_pose(clip.name, i), pal);
    cairo_destroy(cr);
    copy_argb(s, argb, w, i * kFrameW);
  }
  cairo_surface_destroy(s);
  return encode_webp_lossless(argb, w, kFrameH);
}

}  // namespace

void write_sheets(const std::string& skin, const std::string& dir, const std::vector<std::string>& clips,
                  unsigned threads) {
  const Palette* pal = find_skin(skin);
  if (pal == nullptr) throw std::runtime_error("unknown skin: " + skin);
  std::vector<const ClipInfo*> todo;
  if (clips.empty()) {
    for (const auto& c : catalogue()) todo.push_back(&c);
  } else {
    for (const auto& name : clips) {
      const ClipInfo* c = find_clip(name);
      if (c == nullptr) throw std::runtime_error("unknown clip: " + name);
      todo.push_back(c);
    }
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::string error;
  std::mutex error_lock;
  auto work = [&] {
    // The increment is atomic, so no two workers get the same index, and a slow clip holds up only
    // its own worker.
    for (size_t i = next++; i < todo.size() && !failed; i = next++) {
      try {
        write_file(dir + "/" + std::string(todo[i]->name) + ".webp", render_sheet(*todo[i], *pal));
      } catch (const std::exception& e) {
        std::lock_guard lock(error_lock);
        // Only the first failure is kept; the others finish the sheet in hand and stop.
        if (!failed.exchange(true)) error = e.what();
      }
    }
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too: 4 threads means 3 in the pool.
  for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  // After the joins nobody else writes error, so it is read without the lock.
  if (failed) throw std::runtime_error(error);
}

}  // namespace kivo::art
