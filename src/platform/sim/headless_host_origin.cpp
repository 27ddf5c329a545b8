/*
 * Stores a host name and port as one short line of text and reads it back strictly. The reader
 * checks type, mode and size before the content, and answers every failure with nullopt, so
 * callers cannot tell a missing file from a rejected one. The writer does not check the name or
 * port; a bad one is refused at the next read.
 */
#include "platform/sim/headless_host_origin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "support/files.hpp"
#include "support/own_file.hpp"
#include "support/private_dir.hpp"

namespace kivo::platform::sim {
namespace {

constexpr std::size_t kNameDigits = 32;
// The longest valid line is 39 bytes: 32 digits, a space, a five-digit port and the line end.
constexpr std::size_t kMaxFile = 64;

bool valid_name(std::string_view name) {
  return name.size() == kNameDigits &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<KeptOrigin> read_kept_origin(const std::filesystem::path& file) {
  // Another user's file is moved aside, never read.
  auto own = support::open_own_file(file, support::LinkAtName::Refuse);
  if (!own.ok()) return std::nullopt;
  const struct stat& st = own->status();
  char buf[kMaxFile + 1];
  ssize_t n = -1;
  // Any group or other bit refuses the file: 0600 passes, 0640 does not.
  if (S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 && st.st_size <= static_cast<off_t>(kMaxFile))
    n = ::read(own->fd(), buf, sizeof buf);
  // The buffer holds one byte more than the limit, so a file that grew after the size check is
  // refused, not cut short.
  if (n <= 0 || n > static_cast<ssize_t>(kMaxFile)) return std::nullopt;
  // "<name> <port>\n"
  std::string_view text(buf, static_cast<std::size_t>(n));
  if (text.back() == '\n') text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos || !valid_name(text.substr(0, space))) return std::nullopt;
  const std::string_view digits = text.substr(space + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole rest must be the number: "8080x" stops early and fails, and 65536 is caught before
  // the cast could wrap it to 0.
  if (ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) return std::nullopt;
  return KeptOrigin{std::string(text.substr(0, space)), static_cast<std::uint16_t>(port)};
}

support::Status<> keep_origin(const std::filesystem::path& file, const KeptOrigin& origin) {
  if (auto ec = support::make_private_directory(file.parent_path()))
    return support::fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  support::PublishOptions options;
  options.temp_stem = "kivo-origin";
  options.mode = 0600;
  auto published =
      support::publish_atomically(file, origin.name + " " + std::to_string(static_cast<unsigned>(origin.port)) + "\n", options);
  if (!published.ok()) return support::fail("cannot write " + file.string() + ": " + published.error().message());
  return support::Done{};
}

}  // namespace kivo::platform::sim
