// kivo_icon_gen <dir>: the bundle icons (32x32.png, 128x128.png, 128x128@2x.png, icon.ico) and the
// default window icon as 4,096 bytes of raw RGBA (default_icon.rgba).
#include <cstdio>
#include <exception>
#include <string>

#include "core/image_io.hpp"
#include "icon_art.hpp"

namespace {

using kivo::art::Bytes;

// Low byte first, as the .ico format requires: 0x1234 is stored as 34 12.
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, unsigned v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// An .ico whose entries are PNG images (sizes up to 256).
Bytes make_ico(const std::vector<std::pair<int, Bytes>>& images) {
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte directory entry per image, so with
  // four images the first offset is 70.
  unsigned offset = 6 + 16 * static_cast<unsigned>(images.size());
  for (const auto& [size, png] : images) {
    // Width and height have one byte each, which cannot hold 256; the format reads 0 as 256.
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<unsigned>(png.size()));
    put32(out, offset);
    offset += static_cast<unsigned>(png.size());
  }
  // The images must follow in directory order, because the offsets above were summed in that
  // order.
  for (const auto& entry : images) out.insert(out.end(), entry.second.begin(), entry.second.end());
  return out;
}

Bytes png_of(int size) {
  cairo_surface_t* s = kivo::icons::render_icon(size);
  Bytes png = kivo::art::encode_png(s);
  // The surface belongs to this function, and it can go once the PNG bytes have been made.
  cairo_surface_destroy(s);
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivo_icon_gen <dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  try {
    using kivo::art::write_file;
    write_file(dir + "/32x32.png", png_of(32));
    write_file(dir + "/128x128.png", png_of(128));
    // The @2x name marks double pixel density, hence 256 pixels for a nominal 128.
    write_file(dir + "/128x128@2x.png", png_of(256));
    write_file(dir + "/icon.ico", make_ico({{16, png_of(16)}, {32, png_of(32)}, {48, png_of(48)}, {256, png_of(256)}}));
    cairo_surface_t* s = kivo::icons::render_icon(32);
    // 32 by 32 pixels at four bytes each give the 4,096 bytes.
    write_file(dir + "/default_icon.rgba", kivo::art::surface_rgba(s));
    cairo_surface_destroy(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kivo_icon_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
