/*
 * Reads, stamps, lists and writes the companion files, and sorts failures into the IoError kinds
 * that callers branch on. NotFound stands for an absent file, which callers often accept, while
 * InvalidData means something is there but unusable. The composite stamp is built from the
 * single-file stamps and the pack listing, so a change to the listing rule changes stamps too.
 * Nothing here keeps state or takes a lock; serialising is left to the callers.
 */
#include "settings/companion_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "support/files.hpp"
#include "support/own_file.hpp"
#include "support/private_dir.hpp"
#include "support/json.hpp"
#include "support/unicode.hpp"

namespace kivo::companion_config {
namespace {

constexpr std::string_view kNotRegularWithinLimit = "companion file is not a regular file within the size limit";
constexpr std::string_view kGrewPastLimit = "companion file exceeds the size limit";

// Only a missing path maps to NotFound. Permission and device errors become Other, so they are not
// mistaken for an absent file.
IoError from_code(std::error_code code, std::string message) {
  IoError e;
  e.kind = code == std::errc::no_such_file_or_directory ? IoError::Kind::NotFound : IoError::Kind::Other;
  e.message = std::move(message);
  return e;
}

support::Failure<IoError> invalid_data(std::string_view message) {
  return support::Failure<IoError>{IoError{IoError::Kind::InvalidData, std::string(message)}};
}

}  // namespace

IoResult<std::string> read_bounded(const std::filesystem::path& path, std::size_t limit) {
  auto read = support::read_own_file_bounded(path, limit);
  if (!read.ok()) {
    const support::FileFailure& f = read.error();
    using Step = support::FileFailure::Step;
    // Another user's file was moved aside (or is left alone): for the reader there is none.
    if (f.step == Step::NotOwn) return support::Failure<IoError>{IoError{IoError::Kind::NotFound, f.message()}};
    // One of the user's that cannot be opened (mode 0000) is kept under a name of its own before a
    // save could replace it; for the reader there is none then.
    if (f.step == Step::Open && support::is_unusable_own_file(f) && support::set_aside_unreadable(path, ""))
      return support::Failure<IoError>{IoError{IoError::Kind::NotFound, f.message()}};
    // The InvalidData kind matters beyond the message: ConfigReader::read then marks
    // companion.json as seen and does not try to seed it.
    if (f.step == Step::NotRegular) return invalid_data(kNotRegularWithinLimit);
    if (f.step == Step::TooLarge) {
      // Too large when opened, or grew past the limit while being read.
      std::error_code ec;
      // The size only picks the message. The kind is InvalidData either way, and a failed size
      // query uses the general text.
      auto size = std::filesystem::file_size(path, ec);
      return invalid_data(!ec && size <= limit ? kGrewPastLimit : kNotRegularWithinLimit);
    }
    return support::Failure<IoError>{from_code(f.code, f.code.message())};
  }
  // Bad bytes reject the whole file instead of being replaced, so an edit never starts from
  // silently altered text.
  if (!support::is_valid_utf8(*read)) return invalid_data("stream did not contain valid UTF-8");
  return std::move(read.value());
}

IoResult<std::string> path_stamp(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links, so the stamp describes the link's target.
  if (::stat(path.c_str(), &st) != 0) {
    std::error_code code(errno, std::generic_category());
    // Absence is a value here, not an error, so creating or deleting a file changes the composite
    // stamp.
    if (code == std::errc::no_such_file_or_directory) return std::string("missing");
    return support::Failure<IoError>{from_code(code, code.message())};
  }
  // The inode shows a file renamed into place, and ctime shows an edit whose mtime was set back.
  // Inode 12 with 340 bytes starts "12-340-".
  return std::to_string(static_cast<unsigned long long>(st.st_ino)) + "-" +
         std::to_string(static_cast<unsigned long long>(st.st_size)) + "-" +
         std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "-" +
         std::to_string(static_cast<long long>(st.st_mtim.tv_nsec)) + "-" +
         std::to_string(static_cast<long long>(st.st_ctim.tv_sec)) + "-" +
         std::to_string(static_cast<long long>(st.st_ctim.tv_nsec));
}

bool is_safe_pack_filename(std::string_view name) {
  // The suffix takes 14 characters, so 15 leaves at least one for the stem and 96 allows 82.
  if (name.size() < 15 || name.size() > 96) return false;
  if (!name.ends_with(kPackSuffix)) return false;
  if (name.front() == '.') return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  // This also refuses a stem ending in a dot: "a." gives "a..kivopack.json".
  if (name.find("..") != std::string_view::npos) return false;
  std::string_view stem = name.substr(0, name.size() - kPackSuffix.size());
  // The allowed set leaves out ',', ':' and '|', which composite_stamp uses as separators;
  // admitting them would make stamps ambiguous.
  return std::all_of(stem.begin(), stem.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

std::vector<std::string> list_pack_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir / kPacksDir, ec);
  // A missing or unreadable packs folder counts as an empty one.
  if (ec) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (is_safe_pack_filename(name)) names.push_back(std::move(name));  // safe names are ASCII
  }
  // Sorted before the cut, because directory order is unspecified and could otherwise choose a
  // different 24 on each call. With 30 packs, the last six in byte order are left out.
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxPacks) names.resize(kMaxPacks);
  return names;
}

IoResult<std::string> composite_stamp(const std::filesystem::path& dir) {
  auto base = path_stamp(dir / kCompanionFile);
  if (!base.ok()) return support::Failure<IoError>{base.error()};
  auto overlay = path_stamp(dir / kOverlayFile);
  if (!overlay.ok()) return support::Failure<IoError>{overlay.error()};
  // With no files at all the result is "v2|missing|missing|".
  std::string out = "v2|" + *base + "|" + *overlay + "|";
  bool first = true;
  for (const std::string& name : list_pack_names(dir)) {
    if (!first) out += ",";
    first = false;
    auto stamp = path_stamp(dir / kPacksDir / name);
    // A pack that cannot be examined is marked "err", whereas the same trouble with companion.json
    // or the overlay fails the whole stamp.
    out += name + ":" + (stamp.ok() ? *stamp : std::string("err"));
  }
  return out;
}

IoStatus publish(const std::filesystem::path& path, std::string_view bytes, bool overwrite) {
  const std::filesystem::path parent = path.parent_path();
  // A bare name such as "a.json" has an empty parent and is refused before any directory is
  // prepared.
  if (parent.empty() || !path.has_filename())
    return support::Failure<IoError>{IoError{IoError::Kind::InvalidInput, "path has no parent directory"}};
  // The configuration folder or its packs folder: the user's own.
  if (auto prepared = support::prepare_private_directory(parent); !prepared.ok())
    return support::Failure<IoError>{IoError{IoError::Kind::Other, prepared.error()}};

  support::PublishOptions options;
  options.temp_stem = std::string(kCompanionTempStem);
  options.mode = 0600;
  options.create_only = !overwrite;
  auto published = support::publish_atomically(path, bytes, options);
  if (published.ok()) return support::Done{};
  const support::FileFailure& f = published.error();
  // Losing the race to create the file is success, but then `bytes` are not what is on disk; a
  // caller needing the content must read it back.
  if (!overwrite && f.step == support::FileFailure::Step::Publish && f.code == std::errc::file_exists)
    return support::Done{};
  return support::Failure<IoError>{from_code(f.code, f.message())};
}

bool load_enabled(const std::filesystem::path& dir) {
  auto text = read_bounded(dir / kEnabledFile, kEnabledLimit);
  // read_bounded also reports another user's file as NotFound, so that counts as enabled too. A
  // file over 16 bytes is InvalidData and gives false.
  if (!text.ok()) return text.error().kind == IoError::Kind::NotFound;
  auto value = json::parse(*text);
  // Only a bare true enables: the JSON string "true" gives false.
  return value.ok() && value->is_bool() && value->as_bool();
}

}  // namespace kivo::companion_config
