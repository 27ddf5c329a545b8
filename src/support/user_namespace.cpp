#include "support/user_namespace.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <string>

#include "support/files.hpp"

namespace kivo::support {
namespace {

constexpr uid_t kDefaultOverflowUid = 65534;

// The user namespace (by its inode) where this program's own uid was last found mapped. A uid once
// mapped stays so; a process that enters another namespace has another inode and is asked again.
std::atomic<ino_t> namespace_mapping_own_uid{0};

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

}  // namespace

bool uid_map_maps(std::string_view uid_map, uid_t uid) {
  while (!uid_map.empty()) {
    const std::size_t end = uid_map.find('\n');
    std::string_view line = uid_map.substr(0, end);
    uid_map = end == std::string_view::npos ? std::string_view() : uid_map.substr(end + 1);
    const auto inside = number(line);
    const auto outside = number(line);
    const auto count = number(line);
    if (!inside || !outside || !count) continue;
    if (uid >= *inside && uid - *inside < *count) return true;
  }
  return false;
}

std::optional<uid_t> unmapped_owner_uid() {
  // Read each time: a test's child may enter a namespace after its parent asked.
  auto map = read_file_bounded("/proc/self/uid_map", 64 * 1024);
  if (!map.ok()) return std::nullopt;
  const uid_t overflow = overflow_uid();
  if (uid_map_maps(*map, overflow)) return std::nullopt;
  return overflow;
}

bool own_uid_mapped() {
  struct stat ns {};
  const bool known = ::stat("/proc/self/ns/user", &ns) == 0;
  if (known && ns.st_ino == namespace_mapping_own_uid.load(std::memory_order_relaxed)) return true;
  const auto unknown = unmapped_owner_uid();
  if (unknown && *unknown == ::geteuid()) return false;
  if (known) namespace_mapping_own_uid.store(ns.st_ino, std::memory_order_relaxed);
  return true;
}

std::string unmapped_user_note(std::string_view what) {
  return "this user namespace does not map the user who runs the program, so its " + std::string(what) +
         " cannot be told from other users'";
}

}  // namespace kivo::support
