/*
 * Holds each reply as an error and an optional value until its time is up. The lasting test picks
 * the reads that qualify, keep stores a reply under the caller's key, and find hands it out again.
 * The map owns one reference to every non-null value, so each path that removes or replaces an
 * entry has to release it.
 */
#include "platform/linux/atspi_lasting.hpp"

#include <string_view>

namespace kivo::platform::linux_desktop {

bool LastingReplies::lasting(const char* interface_name, const char* method, GVariant* parameters) {
  const std::string_view iface(interface_name ? interface_name : ""), name(method ? method : "");
  if (iface == "org.a11y.atspi.Accessible") return name == "GetRole" || name == "GetLocalizedRoleName";
  // The type is checked before unpacking because g_variant_get needs a matching format. The
  // parameters are only read, so a floating tuple is still floating afterwards.
  if (iface != "org.freedesktop.DBus.Properties" || name != "Get" || !parameters ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")))
    return false;
  const gchar* of = nullptr;
  const gchar* property = nullptr;
  g_variant_get(parameters, "(&s&s)", &of, &property);
  return std::string_view(of) == "org.a11y.atspi.Accessible" && std::string_view(property) == "Parent";
}

LastingReplies::~LastingReplies() { drop_all(); }

// Takes no lock: keep calls this with mutex_ held, and a std::mutex cannot be locked twice by one
// thread.
void LastingReplies::drop_all() {
  for (auto& [key, entry] : entries_)
    if (entry.value) g_variant_unref(entry.value);
  entries_.clear();
}

std::optional<LastingReplies::Reply> LastingReplies::find(const std::string& key, TimePoint now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // The end is exclusive: a reply kept at 0 ms is found at 1999 ms and dropped at 2000 ms.
  if (now >= it->second.until) {
    if (it->second.value) g_variant_unref(it->second.value);
    entries_.erase(it);
    return std::nullopt;
  }
  return Reply{it->second.error, it->second.value ? g_variant_ref(it->second.value) : nullptr};
}

void LastingReplies::keep(const std::string& key, const std::string& destination, AxError error, GVariant* value,
                          TimePoint now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Elements come and go with what the user opens: past the bound everything starts over.
  if (entries_.size() >= kMaxReplies) drop_all();
  Entry fresh{destination, error, value ? g_variant_ref(value) : nullptr, now + kHold};
  // When the key exists, try_emplace leaves fresh unmoved, so it can still replace the old entry
  // below.
  auto [it, added] = entries_.try_emplace(key, std::move(fresh));
  if (added) return;
  if (it->second.value) g_variant_unref(it->second.value);
  it->second = std::move(fresh);
}

void LastingReplies::forget(const std::string& destination) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.destination != destination) {
      ++it;
      continue;
    }
    if (it->second.value) g_variant_unref(it->second.value);
    it = entries_.erase(it);
  }
}

}  // namespace kivo::platform::linux_desktop
