#include <brotli/encode.h>

#include <array>
#include <stdexcept>

#include "packer.hpp"

namespace kivo::asset_pack {
namespace {

// Brotli's bit order: fields are packed from the least significant bit of each byte upward.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}

  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) out_.push_back('\0');
      if ((value >> i) & 1u) out_.back() = static_cast<char>(out_.back() | (1 << used_));
      used_ = (used_ + 1) % 8;
    }
  }

  void align() { used_ = 0; }

 private:
  std::string& out_;
  int used_ = 0;  // bits used in the last byte; 0 means a fresh byte is needed
};

constexpr std::size_t kMaxMetaBlock = std::size_t{1} << 24;

// Window size field of the stream header (only read, never used, by uncompressed meta-blocks);
// sized to the data so a decoder allocates no more than it needs.
void write_window_bits(BitWriter& w, std::size_t size) {
  int lg = 16;
  while (lg < 24 && (std::size_t{1} << lg) < size) ++lg;
  if (lg == 16) {
    w.bits(0, 1);
  } else if (lg == 17) {
    w.bits(1, 1);
    w.bits(0, 3);
    w.bits(0, 3);
  } else {
    w.bits(1, 1);
    w.bits(static_cast<std::uint32_t>(lg - 17), 3);
  }
}

void write_uncompressed_header(BitWriter& w, std::size_t length) {
  std::uint32_t mlen_minus_1 = static_cast<std::uint32_t>(length - 1);
  int nibbles = mlen_minus_1 < (1u << 16) ? 4 : mlen_minus_1 < (1u << 20) ? 5 : 6;
  w.bits(0, 1);                                           // ISLAST
  w.bits(static_cast<std::uint32_t>(nibbles - 4), 2);     // MNIBBLES
  w.bits(mlen_minus_1, nibbles * 4);                      // MLEN - 1
  w.bits(1, 1);                                           // ISUNCOMPRESSED
  w.align();
}

}  // namespace

bool is_text_mode(std::string_view key) {
  static constexpr std::array<std::string_view, 8> text{".html", ".css", ".js", ".mjs", ".json",
                                                        ".svg", ".txt", ".map"};
  for (std::string_view s : text) {
    if (key.ends_with(s)) return true;
  }
  return false;
}

Storage storage_for(std::string_view key) {
  static constexpr std::array<std::string_view, 13> packed{
      ".webp", ".png", ".jpg", ".jpeg", ".gif", ".avif", ".woff", ".woff2",
      ".br",   ".gz",  ".zip", ".mp3",  ".ogg"};
  for (std::string_view s : packed) {
    if (key.ends_with(s)) return Storage::stored;
  }
  return Storage::compressed;
}

std::string brotli_stored_stream(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 8 + 4 * (data.size() / kMaxMetaBlock));
  BitWriter w(out);
  write_window_bits(w, data.size());
  for (std::size_t at = 0; at < data.size(); at += kMaxMetaBlock) {
    std::size_t length = std::min(kMaxMetaBlock, data.size() - at);
    write_uncompressed_header(w, length);
    out.append(data.substr(at, length));
  }
  // An uncompressed meta-block can never be the last one: close with an empty last block.
  w.bits(1, 1);  // ISLAST
  w.bits(1, 1);  // ISLASTEMPTY
  return out;
}

std::string brotli_compressed_stream(std::string_view key, std::string_view data) {
  std::string stored = brotli_stored_stream(data);
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  if (out.empty()) return stored;  // too large for a one-shot call
  std::size_t out_size = out.size();
  BrotliEncoderMode mode = is_text_mode(key) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli could not compress " + std::string(key));
  }
  out.resize(out_size);
  return out.size() < stored.size() ? out : stored;
}

std::string encode(std::string_view key, std::string_view data) {
  return storage_for(key) == Storage::stored ? brotli_stored_stream(data)
                                             : brotli_compressed_stream(key, data);
}

}  // namespace kivo::asset_pack
