#include "updater/tar_members.hpp"

#include <zlib.h>

#include <array>
#include <memory>
#include <string_view>

namespace kivo::app_updater {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxMetadata = 1 << 20;    // long names and pax records
constexpr std::size_t kMaxMembers = 1'000'000;

using Block = std::array<unsigned char, kBlock>;

struct GzCloser {
  void operator()(gzFile f) const { gzclose(f); }
};
using GzHandle = std::unique_ptr<gzFile_s, GzCloser>;

// 0 at a clean end of stream, -1 on an error or a torn block.
int read_block(gzFile f, Block& block) {
  int n = gzread(f, block.data(), kBlock);
  if (n == 0) return 0;
  return n == static_cast<int>(kBlock) ? 1 : -1;
}

std::string field_text(const Block& b, std::size_t at, std::size_t len) {
  std::string_view raw(reinterpret_cast<const char*>(b.data()) + at, len);
  return std::string(raw.substr(0, raw.find('\0')));
}

std::optional<std::uint64_t> numeric_field(const Block& b, std::size_t at, std::size_t len) {
  if (b[at] & 0x80) {  // base-256
    std::uint64_t v = b[at] & 0x7F;
    for (std::size_t i = 1; i < len; ++i) {
      if (v >> 56) return std::nullopt;
      v = (v << 8) | b[at + i];
    }
    return v;
  }
  std::uint64_t v = 0;
  bool any = false;
  for (std::size_t i = 0; i < len; ++i) {
    unsigned char c = b[at + i];
    if (c == 0 || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7' || (v >> 61)) return std::nullopt;
    v = v * 8 + (c - '0');
    any = true;
  }
  return v;
}

bool is_zero(const Block& b) {
  for (unsigned char c : b)
    if (c) return false;
  return true;
}

bool checksum_ok(const Block& b) {
  auto stored = numeric_field(b, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : b[i];
  return sum == *stored;
}

// Reads size bytes of member data (rounded up to whole blocks); keeps at most keep of them.
bool read_data(gzFile f, std::uint64_t size, std::string* keep) {
  Block block;
  for (std::uint64_t left = size; left > 0;) {
    if (read_block(f, block) != 1) return false;
    std::size_t take = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    if (keep) keep->append(reinterpret_cast<const char*>(block.data()), take);
    left -= take;
  }
  return true;
}

// "len key=value\n" records; returns the values of path and linkpath.
void parse_pax(std::string_view records, std::optional<std::string>& path, std::optional<std::string>& linkpath) {
  while (!records.empty()) {
    std::size_t sp = records.find(' ');
    if (sp == std::string_view::npos) return;
    std::size_t len = 0;
    for (char c : records.substr(0, sp)) {
      if (c < '0' || c > '9') return;
      len = len * 10 + static_cast<std::size_t>(c - '0');
      if (len > records.size()) return;
    }
    if (len <= sp + 1 || len > records.size()) return;
    std::string_view record = records.substr(sp + 1, len - sp - 1);
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    std::size_t eq = record.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = record.substr(0, eq);
      std::string value(record.substr(eq + 1));
      if (key == "path") path = value;
      if (key == "linkpath") linkpath = value;
    }
    records.remove_prefix(len);
  }
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Relative, with no ".." component.
bool contained_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (std::string_view part : components(path))
    if (part == "..") return false;
  return true;
}

}  // namespace

support::Result<std::vector<TarMember>> list_tar_gz_members(const std::filesystem::path& archive) {
  GzHandle file(gzopen(archive.c_str(), "rbe"));
  if (!file) return support::fail("cannot open the archive");
  std::vector<TarMember> members;
  std::optional<std::string> long_name, long_link, pax_path, pax_link;
  Block block;
  while (true) {
    int got = read_block(file.get(), block);
    if (got == 0) break;
    if (got < 0) return support::fail("the archive is truncated or not gzip-compressed");
    if (is_zero(block)) break;
    if (!checksum_ok(block)) return support::fail("a tar header is damaged");
    auto size = numeric_field(block, 124, 12);
    if (!size) return support::fail("a tar header has an invalid size");
    char type = static_cast<char>(block[156]);
    if (type == 'g') {  // global pax settings name no member
      if (!read_data(file.get(), *size, nullptr)) return support::fail("the archive is truncated");
      continue;
    }
    if (type == 'L' || type == 'K' || type == 'x') {
      if (*size > kMaxMetadata) return support::fail("a tar metadata record is too large");
      std::string data;
      if (!read_data(file.get(), *size, &data)) return support::fail("the archive is truncated");
      if (type == 'x') {
        parse_pax(data, pax_path, pax_link);
      } else {
        (type == 'L' ? long_name : long_link) = std::string(data.substr(0, data.find('\0')));
      }
      continue;
    }
    TarMember m;
    m.type = type == '\0' ? '0' : type;
    std::string name = field_text(block, 0, 100);
    std::string prefix = field_text(block, 345, 155);
    if (field_text(block, 257, 5) == "ustar" && !prefix.empty()) name = prefix + "/" + name;
    m.name = pax_path ? *pax_path : long_name ? *long_name : name;
    m.link_target = pax_link ? *pax_link : long_link ? *long_link : field_text(block, 157, 100);
    long_name.reset();
    long_link.reset();
    pax_path.reset();
    pax_link.reset();
    // Links and directories carry no data, whatever their size field says.
    bool has_data = m.type != '1' && m.type != '2' && m.type != '5';
    if (has_data && !read_data(file.get(), *size, nullptr)) return support::fail("the archive is truncated");
    if (members.size() >= kMaxMembers) return support::fail("the archive holds too many members");
    members.push_back(std::move(m));
  }
  int errnum = 0;
  gzerror(file.get(), &errnum);
  if (errnum != Z_OK && errnum != Z_STREAM_END) return support::fail("the gzip stream is damaged");
  return members;
}

std::optional<std::string> find_unsafe_member(const std::vector<TarMember>& members) {
  for (const auto& m : members) {
    if (m.name.find('\0') != std::string::npos || !contained_path(m.name)) {
      // "./" on its own names the extraction directory itself.
      if (!(m.type == '5' && components(m.name).empty() && !m.name.empty() && m.name.front() != '/'))
        return m.name + ": path leaves the extraction directory";
      continue;
    }
    switch (m.type) {
      case '0':
      case '7':
      case '5':
        break;
      case '1':
      case '2':
        // Link targets may not climb: a target with ".." can escape through another link.
        if (!contained_path(m.link_target)) return m.name + ": link points outside the extraction directory";
        break;
      default:
        return m.name + ": unsupported member type";
    }
  }
  return std::nullopt;
}

std::vector<std::string> top_level_names(const std::vector<TarMember>& members) {
  std::vector<std::string> names;
  for (const auto& m : members) {
    auto parts = components(m.name);
    if (parts.empty()) continue;
    std::string top(parts.front());
    bool known = false;
    for (const auto& n : names) known = known || n == top;
    if (!known) names.push_back(std::move(top));
  }
  return names;
}

}  // namespace kivo::app_updater
