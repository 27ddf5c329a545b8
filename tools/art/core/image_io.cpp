/*
 * Turns Cairo surfaces into raw pixels or encoded image bytes, and saves bytes to disk. Cairo
 * stores colour premultiplied by alpha, so copy_argb and surface_rgba read through each_pixel,
 * which hands out plain colour. A buffer filled by copy_argb has the layout encode_webp_lossless
 * expects, while encode_png gives the surface straight to Cairo. Encoding failures are thrown as
 * exceptions.
 */
#include <algorithm>
#include "image_io.hpp"

#include <webp/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kivo::art {

namespace {
std::uint32_t straight(std::uint32_t px) {
  const std::uint32_t a = px >> 24;
  // Avoids a division by zero; fully transparent pixels come out as all zero bits.
  if (a == 0) return 0;
  if (a == 255) return px;
  // Undo Cairo's premultiplication, rounding to nearest.
  const std::uint32_t r = std::min<std::uint32_t>(255, (((px >> 16) & 0xFF) * 255 + a / 2) / a);
  // With alpha 128, a stored 64 becomes (64 * 255 + 64) / 128 = 128. The cap limits a channel that
  // is larger than its alpha.
  const std::uint32_t g = std::min<std::uint32_t>(255, (((px >> 8) & 0xFF) * 255 + a / 2) / a);
  const std::uint32_t b = std::min<std::uint32_t>(255, ((px & 0xFF) * 255 + a / 2) / a);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The surface must be a CAIRO_FORMAT_ARGB32 image. Pixels are read as whole 32-bit words, so the
// machine's byte order does not matter; stride counts bytes and may exceed 4 * w.
template <class Put>
void each_pixel(cairo_surface_t* surface, Put put) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) put(x, y, straight(row[x]));
  }
}
}  // namespace

// The caller sizes out beforehand, and x0 plus the surface width must fit in out_width. With
// out_width 200 and x0 100, pixel (5, 2) goes to index 505.
void copy_argb(cairo_surface_t* surface, Argb& out, int out_width, int x0) {
  each_pixel(surface, [&](int x, int y, std::uint32_t px) { out[static_cast<size_t>(y) * out_width + x0 + x] = px; });
}

Bytes surface_rgba(cairo_surface_t* surface) {
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  Bytes out(static_cast<size_t>(w) * h * 4);
  each_pixel(surface, [&](int x, int y, std::uint32_t px) {
    std::uint8_t* o = out.data() + (static_cast<size_t>(y) * w + x) * 4;
    o[0] = static_cast<std::uint8_t>(px >> 16);
    o[1] = static_cast<std::uint8_t>(px >> 8);
    o[2] = static_cast<std::uint8_t>(px);
    o[3] = static_cast<std::uint8_t>(px >> 24);
  });
  return out;
}

Bytes encode_webp_lossless(Argb& argb, int width, int height) {
  if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * height) {
    throw std::runtime_error("webp: pixel buffer does not match the size");
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw std::runtime_error("webp: library version mismatch");
  // Fast lossless settings: the sheets are flat vector art, which compresses well even at low effort.
  config.lossless = 1;
  config.method = 0;
  config.quality = 0;
  // Lets the encoder discard the colour under fully transparent pixels, so that colour must not
  // carry meaning.
  config.exact = 0;
  config.thread_level = 0;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) throw std::runtime_error("webp: cannot initialise picture");
  // The encoder reads our buffer directly; no copy of a multi-megabyte sheet.
  pic.use_argb = 1;
  pic.width = width;
  pic.height = height;
  pic.argb = argb.data();
  pic.argb_stride = width;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const int ok = WebPEncode(&config, &pic);
  const int err = pic.error_code;
  // Releases only memory the library allocated; the argb buffer still belongs to the caller.
  WebPPictureFree(&pic);
  if (!ok) {
    WebPMemoryWriterClear(&writer);
    throw std::runtime_error("webp: encoding failed with code " + std::to_string(err));
  }
  Bytes out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

namespace {
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

Bytes encode_png(cairo_surface_t* surface) {
  Bytes out;
  if (cairo_surface_write_to_png_stream(surface, append_bytes, &out) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("png: encoding failed");
  }
  return out;
}

void write_file(const std::string& path, const Bytes& bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  // Sits beside the target, so the rename stays within one directory. An exception before the
  // rename leaves an existing target untouched.
  const fs::path tmp = target.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + tmp.string());
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + tmp.string());
  }
  // The block above has ended the stream, so the file is closed before it replaces the target.
  fs::rename(tmp, target);
}

}  // namespace kivo::art
