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
// Converts `surface` into the straight RGBA image `out` (out_width pixels wide) at column `x0`.
void copy_rgba(cairo_surface_t* surface, Bytes& out, int out_width, int x0);
// Lossless; the same pixels always give the same bytes. Throws std::runtime_error on failure.
Bytes encode_webp_lossless(const Bytes& rgba, int width, int height);
Bytes encode_png(cairo_surface_t* surface);
// Written to a temporary name and renamed, so a failed build never leaves a half file behind.
void write_file(const std::string& path, const Bytes& bytes);

}  // namespace kivo::art
