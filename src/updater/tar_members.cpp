#include "updater/tar_members.hpp"

#include <zlib.h>

#include <array>
#include <climits>
#include <string_view>

#include "support/unicode.hpp"

namespace kivo::app_updater {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxMetadata = 1 << 20;  // one long name or pax header

using Block = std::array<unsigned char, kBlock>;

// The gzip stream of an archive held in memory, inflated block by block. Members of a
// multi-member stream follow each other as gzip -d reads them.
class GzBlocks {
 public:
  explicit GzBlocks(std::string_view bytes) : input_(bytes) {
    ok_ = input_.size() <= UINT_MAX && inflateInit2(&zs_, 15 + 16) == Z_OK;  // gzip only, as tar -z
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data()));
    zs_.avail_in = static_cast<uInt>(input_.size());
  }
  ~GzBlocks() {
    if (ok_) inflateEnd(&zs_);
  }
  GzBlocks(const GzBlocks&) = delete;
  GzBlocks& operator=(const GzBlocks&) = delete;

  // 0 at a clean end of the stream, 1 for a whole block, -1 on an error or a torn block.
  int read_block(Block& block) {
    if (!ok_) return -1;
    zs_.next_out = block.data();
    zs_.avail_out = kBlock;
    while (zs_.avail_out > 0) {
      if (ended_) {
        if (zs_.avail_in == 0) break;
        if (inflateReset(&zs_) != Z_OK) return -1;  // another gzip member follows
        ended_ = false;
      }
      if (zs_.avail_in == 0) return -1;  // cut short inside a member
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        started_ = true;
      } else if (rc != Z_OK) {
        return -1;
      }
    }
    const std::size_t got = kBlock - zs_.avail_out;
    if (got == 0) return started_ ? 0 : -1;  // an empty input is no gzip stream
    return got == kBlock ? 1 : -1;
  }

 private:
  std::string_view input_;
  z_stream zs_{};
  bool ok_ = false;
  bool ended_ = false;    // the current member is complete
  bool started_ = false;  // at least one member was complete
};

std::string field_text(const Block& b, std::size_t at, std::size_t len) {
  std::string_view raw(reinterpret_cast<const char*>(b.data()) + at, len);
  return std::string(raw.substr(0, raw.find('\0')));
}

// Numbers as tar writes them: octal digits after optional blanks, then only blanks and NULs; or
// base-256 after a 0x80 byte. Anything looser might be read otherwise by tar, so it is refused.
std::optional<std::uint64_t> numeric_field(const Block& b, std::size_t at, std::size_t len) {
  if (b[at] == 0x80) {
    std::uint64_t v = 0;
    for (std::size_t i = 1; i < len; ++i) {
      if (v >> 56) return std::nullopt;
      v = (v << 8) | b[at + i];
    }
    return v;
  }
  std::size_t i = 0;
  while (i < len && b[at + i] == ' ') ++i;
  std::uint64_t v = 0;
  bool any = false;
  for (; i < len && b[at + i] >= '0' && b[at + i] <= '7'; ++i) {
    if (v >> 61) return std::nullopt;
    v = v * 8 + (b[at + i] - '0');
    any = true;
  }
  for (; i < len; ++i)
    if (b[at + i] != 0 && b[at + i] != ' ') return std::nullopt;
  if (!any) return std::nullopt;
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

// The name as tar reads it: the ustar prefix counts only under the POSIX magic; the GNU format
// keeps other fields in that place.
std::string header_name(const Block& b) {
  std::string name = field_text(b, 0, 100);
  const std::string_view magic(reinterpret_cast<const char*>(b.data()) + 257, 6);
  std::string prefix = field_text(b, 345, 155);
  if (magic == std::string_view("ustar\0", 6) && !prefix.empty()) name = prefix + "/" + name;
  return name;
}

// Reads size bytes of member data (rounded up to whole blocks); keeps them when keep is given.
bool read_data(GzBlocks& f, std::uint64_t size, std::string* keep) {
  Block block;
  for (std::uint64_t left = size; left > 0;) {
    if (f.read_block(block) != 1) return false;
    std::size_t take = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    if (keep) keep->append(reinterpret_cast<const char*>(block.data()), take);
    left -= take;
  }
  return true;
}

struct PaxFields {
  std::optional<std::string> path;
  std::optional<std::string> linkpath;
  std::optional<std::uint64_t> size;
};

// Fields that set only times, owners or a comment: they change nothing about what lands where.
bool ignorable_pax_key(std::string_view key) {
  for (std::string_view k : {"atime", "ctime", "mtime", "uid", "gid", "uname", "gname", "comment"})
    if (key == k) return true;
  return false;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// "len key=value\n" records. A global header may only carry fields that change nothing, since tar
// applies it to every member after it.
support::Result<PaxFields> parse_pax(std::string_view records, bool global) {
  PaxFields fields;
  while (!records.empty()) {
    const std::size_t sp = records.find(' ');
    const auto len = sp == std::string_view::npos ? std::nullopt : decimal(records.substr(0, sp));
    if (!len || *len <= sp + 1 || *len > records.size() || records[*len - 1] != '\n')
      return support::fail("a pax record is malformed");
    const std::string_view record = records.substr(sp + 1, *len - sp - 2);
    const std::size_t eq = record.find('=');
    if (eq == std::string_view::npos || eq == 0) return support::fail("a pax record is malformed");
    const std::string_view key = record.substr(0, eq);
    const std::string_view value = record.substr(eq + 1);
    records.remove_prefix(*len);
    if (ignorable_pax_key(key)) continue;
    const std::string shown = support::utf8_lossy(key);
    if (global) return support::fail("a global pax header sets " + shown);
    if (key == "path" || key == "linkpath") {
      if (value.empty()) return support::fail("a pax record is malformed");
      (key == "path" ? fields.path : fields.linkpath) = std::string(value);
    } else if (key == "size") {
      fields.size = decimal(value);
      if (!fields.size) return support::fail("a pax size is malformed");
    } else {
      return support::fail("the pax field " + shown + " is not accepted");
    }
  }
  return fields;
}

// Taken from the budget of member data and metadata the archive may unpack to.
struct Budget {
  TarLimits limits;
  std::uint64_t bytes = 0;
  std::size_t headers = 0;
  bool spend(std::uint64_t size) {
    if (size > limits.max_unpacked_bytes - bytes) return false;
    bytes += size;
    return true;
  }
};

std::string too_large(const TarLimits& limits) {
  return "the archive unpacks to more than " + std::to_string(limits.max_unpacked_bytes) + " bytes";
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

support::Result<std::vector<TarMember>> list_tar_gz_members(std::string_view archive, const TarLimits& limits) {
  GzBlocks file(archive);
  std::vector<TarMember> members;
  std::optional<std::string> long_name, long_link;
  std::optional<PaxFields> pax;
  Budget budget{limits};
  Block block;
  while (true) {
    int got = file.read_block(block);
    if (got == 0) break;
    if (got < 0) return support::fail("the archive is truncated or not gzip-compressed");
    if (is_zero(block)) break;  // tar stops at the first zero block as well
    if (!checksum_ok(block)) return support::fail("a tar header is damaged");
    if (++budget.headers > limits.max_members)
      return support::fail("the archive holds more than " + std::to_string(limits.max_members) + " members");
    auto size = numeric_field(block, 124, 12);
    if (!size) return support::fail("a tar header has an invalid size");
    char type = static_cast<char>(block[156]);

    if (type == 'g' || type == 'x' || type == 'L' || type == 'K') {
      // tar keeps only the last of two pax headers and may read records that follow a pax header
      // differently: one of each, and a pax header right before its member.
      if (pax) return support::fail("a pax header is not followed by its member");
      if (*size > kMaxMetadata) return support::fail("a tar metadata record is too large");
      if (!budget.spend(*size)) return support::fail(too_large(limits));
      std::string data;
      if (!read_data(file, *size, &data)) return support::fail("the archive is truncated");
      if (type == 'g' || type == 'x') {
        auto fields = parse_pax(data, type == 'g');
        if (!fields) return support::fail(fields.error());
        if (type == 'x') pax = std::move(fields).value();
      } else {
        auto& slot = type == 'L' ? long_name : long_link;
        if (slot) return support::fail("a member has two long-name records");
        slot = std::string(data.substr(0, data.find('\0')));
      }
      continue;
    }

    TarMember m;
    m.type = type == '\0' ? '0' : type;
    m.name = pax && pax->path ? *pax->path : long_name ? *long_name : header_name(block);
    m.link_target = pax && pax->linkpath ? *pax->linkpath : long_link ? *long_link : field_text(block, 157, 100);
    const std::uint64_t data_size = pax && pax->size ? *pax->size : *size;
    long_name.reset();
    long_link.reset();
    pax.reset();
    // tar skips data after some of these and not after others: none is the only reading both share.
    if (m.type == '1' || m.type == '2' || m.type == '5') {
      if (data_size != 0) return support::fail(support::utf8_lossy(m.name) + ": a link or directory carries data");
    } else {
      m.size = data_size;
    }
    if (!budget.spend(data_size)) return support::fail(too_large(limits));
    if (!read_data(file, data_size, nullptr)) return support::fail("the archive is truncated");
    members.push_back(std::move(m));
  }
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
