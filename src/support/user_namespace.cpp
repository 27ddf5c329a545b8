#include "support/user_namespace.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <string>

#include "support/files.hpp"

namespace kivo::support {
namespace {

constexpr uid_t kDefaultOverflowUid = 65534;
// uid_t's values less the one that means "no uid" (-1).
constexpr std::uint64_t kEveryUid = 0xFFFFFFFFu;

// The user namespace (by its inode) where this program's own uid was last found to tell the user
// apart. A namespace's map is written once; a process that enters another namespace has another
// inode and is asked again.
std::atomic<ino_t> namespace_telling_user_apart{0};

std::optional<std::uint64_t> number(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

uid_t overflow_uid() {
  auto text = read_file_bounded("/proc/sys/kernel/overflowuid", 64);
  if (!text.ok()) return kDefaultOverflowUid;
  std::string_view rest = *text;
  const auto value = number(rest);
  return value && *value <= 0xFFFFFFFFu ? static_cast<uid_t>(*value) : kDefaultOverflowUid;
}

// Calls each(inside, count) for every line of uid_map text ("<inside> <outside> <count>"); lines
// that do not read as such are skipped.
template <typename Each>
void for_each_range(std::string_view uid_map, Each each) {
  while (!uid_map.empty()) {
    const std::size_t end = uid_map.find('\n');
    std::string_view line = uid_map.substr(0, end);
    uid_map = end == std::string_view::npos ? std::string_view() : uid_map.substr(end + 1);
    const auto inside = number(line);
    const auto outside = number(line);
    const auto count = number(line);
    if (inside && outside && count) each(*inside, *count);
  }
}

}  // namespace

bool uid_map_maps(std::string_view uid_map, uid_t uid) {
  bool mapped = false;
  for_each_range(uid_map, [&](std::uint64_t inside, std::uint64_t count) {
    if (uid >= inside && uid - inside < count) mapped = true;
  });
  return mapped;
}

bool uid_map_maps_all(std::string_view uid_map) {
  // The kernel lets no two lines overlap, so the lines' counts add up to what is mapped.
  std::uint64_t mapped = 0;
  for_each_range(uid_map, [&](std::uint64_t, std::uint64_t count) { mapped += std::min(count, kEveryUid); });
  return mapped >= kEveryUid;
}

std::optional<uid_t> ambiguous_owner_uid() {
  auto map = read_file_bounded("/proc/self/uid_map", 64 * 1024);
  if (!map.ok() || uid_map_maps_all(*map)) return std::nullopt;
  return overflow_uid();
}

std::optional<uid_t> unmapped_owner_uid() {
  // Read each time: a test's child may enter a namespace after its parent asked.
  auto map = read_file_bounded("/proc/self/uid_map", 64 * 1024);
  if (!map.ok()) return std::nullopt;
  const uid_t overflow = overflow_uid();
  if (uid_map_maps(*map, overflow)) return std::nullopt;
  return overflow;
}

OwnUidStanding own_uid_standing() {
  struct stat ns {};
  const bool known = ::stat("/proc/self/ns/user", &ns) == 0;
  if (known && ns.st_ino == namespace_telling_user_apart.load(std::memory_order_relaxed)) return OwnUidStanding::Distinct;
  const uid_t own = ::geteuid();
  if (const auto unknown = unmapped_owner_uid(); unknown && *unknown == own) return OwnUidStanding::Unmapped;
  if (const auto ambiguous = ambiguous_owner_uid(); ambiguous && *ambiguous == own) return OwnUidStanding::Overflow;
  if (known) namespace_telling_user_apart.store(ns.st_ino, std::memory_order_relaxed);
  return OwnUidStanding::Distinct;
}

bool own_uid_mapped() { return own_uid_standing() == OwnUidStanding::Distinct; }

std::string unmapped_user_note(std::string_view what) {
  const std::string cannot = "cannot be told from other users'";
  if (own_uid_standing() == OwnUidStanding::Overflow)
    return "this user namespace maps the user who runs the program to the overflow uid (" +
           std::to_string(::geteuid()) + "), which every user it does not map shows as, so its " + std::string(what) +
           " " + cannot;
  return "this user namespace does not map the user who runs the program, so its " + std::string(what) + " " + cannot;
}

std::string map_user_advice() {
  return own_uid_standing() == OwnUidStanding::Overflow ? "map the user to another uid (unshare -c, or unshare -r)"
                                                         : "run it with the user mapped (unshare -c, or unshare -r)";
}

}  // namespace kivo::support
