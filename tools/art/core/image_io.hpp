#pragma once
// Turning Cairo surfaces into files: lossless WebP for the sheets, PNG for previews and icons.
#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kivo::art {

using Bytes = std::vector<std::uint8_t>;

// Straight (not premultiplied) RGBA, rows from the top.
Bytes surface_rgba(cairo_surface_t* surface);
// Straight (not premultiplied) 0xAARRGGBB pixels, the layout the WebP encoder works in.
using Argb = std::vector<std::uint32_t>;
// Converts `surface` into `out` (out_width pixels wide) with its left edge at column `x0`.
void copy_argb(cairo_surface_t* surface, Argb& out, int out_width, int x0);
// Lossless; the same pixels always give the same bytes. May rewrite fully transparent pixels of `argb`.
// Throws std::runtime_error on failure.
Bytes encode_webp_lossless(Argb& argb, int width, int height);
Bytes encode_png(cairo_surface_t* surface);
// Written to a temporary name and renamed, so a failed build never leaves a half file behind.
void write_file(const std::string& path, const Bytes& bytes);

}  // namespace kivo::art
