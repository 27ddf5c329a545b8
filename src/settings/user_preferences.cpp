/*
 * Supplies the values a preferences record starts with and the normalisation that brings a record
 * into its permitted ranges. The sanitized overload for the whole record calls the one for the
 * nested magic settings; both replace unacceptable values and report no error. Install ids are
 * mixed from clock, process id and a counter, with the clock reading kept apart from the mixing so
 * that fixed inputs give a fixed id.
 */
#include "settings/user_preferences.hpp"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "support/unicode.hpp"

namespace kivo::user_settings {
namespace {

std::atomic<std::uint64_t> g_temp_seq{0};

constexpr std::uint64_t kPre1970Seed = 0x5E4A202612020001ull;
constexpr std::size_t kMaxRimRatios = 64;
constexpr std::size_t kMaxEndpointBytes = 512;

// Each step can be undone (xor with a right shift, multiplication by an odd number modulo 2^64),
// so different inputs never give the same output. Callers add the final shift by 31 themselves.
std::uint64_t splitmix_finish(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  return z;
}

std::string trimmed(std::string_view s) { return std::string(support::trim_white_space(s)); }

bool starts_with_https(std::string_view s) {
  constexpr std::string_view scheme = "https://";
  if (s.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

float clamp_volume(float v, float fallback) {
  // Must come first: NaN compares false with both limits and would pass through. Infinity also
  // takes the fallback, not the limit.
  if (!std::isfinite(v)) return fallback;
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Case matters after trimming: " deep " gives "deep", but "Deep" gives the fallback.
std::string one_of(std::string_view text, std::initializer_list<std::string_view> allowed, std::string_view fallback) {
  std::string t = trimmed(text);
  for (std::string_view a : allowed)
    if (t == a) return t;
  return std::string(fallback);
}

}  // namespace

// Relaxed order is enough, since the atomic increment alone makes the values distinct and no other
// data depends on it.
std::uint64_t next_temp_seq() { return g_temp_seq.fetch_add(1, std::memory_order_relaxed); }

std::string install_client_id_from(std::optional<std::uint64_t> unix_nanos, std::uint32_t pid, std::uint64_t seq) {
  const std::uint64_t t = unix_nanos.value_or(kPre1970Seed);
  // The +1 keeps the first sequence number, 0, from cancelling the multiplier.
  const std::uint64_t x = ((seq + 1) * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(pid) << 17) ^ t;
  std::uint64_t a = splitmix_finish(x);
  a ^= a >> 31;
  // Rotates the clock value left by 29 bits, so it enters the second half in a different position.
  const std::uint64_t rot = (t >> 35) | (t << 29);
  const std::uint64_t b = splitmix_finish(a ^ rot ^ 0xD1B54A32D192ED03ull);
  char buf[40];
  // The masks fix the version and variant digits: low bits 0xABC print as 4abc, and the fourth
  // group begins with 8, 9, a or b. The text is 36 characters, which leaves room for the
  // terminator in buf.
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx",
                static_cast<unsigned long long>(a >> 32), static_cast<unsigned long long>((a >> 16) & 0xFFFF),
                static_cast<unsigned long long>((a & 0xFFF) | 0x4000),
                static_cast<unsigned long long>(((b >> 48) & 0x3FFF) | 0x8000),
                static_cast<unsigned long long>(((b & 0xFFFFFFFFFFFFull) ^ (b >> 31)) & 0xFFFFFFFFFFFFull));
  return buf;
}

std::string generate_install_client_id() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  std::optional<std::uint64_t> nanos;
  // A negative count would wrap to a huge unsigned number; leaving nanos empty selects the fixed
  // seed instead.
  if (since.count() >= 0)
    nanos = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  return install_client_id_from(nanos, static_cast<std::uint32_t>(::getpid()), next_temp_seq());
}

std::uint64_t now_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

StoredUserPreferences default_preferences() {
  StoredUserPreferences p;
  p.installClientId = generate_install_client_id();
  return p;
}

MagicOptimizeSettings sanitized(MagicOptimizeSettings m) {
  // The threshold is held to 5 to 30 seconds: 0 becomes 5 and 200 becomes 30.
  if (m.idleThresholdSecs < 5) m.idleThresholdSecs = 5;
  if (m.idleThresholdSecs > 30) m.idleThresholdSecs = 30;
  m.shortcut = trimmed(m.shortcut);
  if (m.shortcut.empty()) m.shortcut = "Alt+E";
  m.defaultRole = trimmed(m.defaultRole);
  if (m.defaultRole.empty()) m.defaultRole = "auto";
  m.thinkingMode = one_of(m.thinkingMode, {"deep", "auto", "direct"}, "auto");
  m.triageMode = one_of(m.triageMode, {"on", "off", "auto"}, "auto");
  return m;
}

StoredUserPreferences sanitized(StoredUserPreferences p) {
  // The incoming version is overwritten, so code that depends on the older number must read it
  // before this call.
  p.schemaVersion = kSchemaVersion;
  p.audio.typingVolume = clamp_volume(p.audio.typingVolume, audio_engine::kDefaultTypingVolume);
  p.audio.interactionVolume = clamp_volume(p.audio.interactionVolume, audio_engine::kDefaultInteractionVolume);
  p.magicOptimize = sanitized(std::move(p.magicOptimize));

  std::string endpoint = trimmed(p.customUpdateEndpoint);
  // The limit counts bytes after trimming; a rejected endpoint becomes empty.
  p.customUpdateEndpoint = (endpoint.size() <= kMaxEndpointBytes && starts_with_https(endpoint)) ? endpoint : "";

  std::string id = trimmed(p.installClientId);
  // Just the length is checked. A generated id has 36 characters, so a second pass keeps it.
  p.installClientId = (id.size() >= 8 && id.size() <= 80) ? id : generate_install_client_id();

  if (p.onboarding.completedVersion) {
    std::string v = trimmed(*p.onboarding.completedVersion);
    if (v.empty())
      p.onboarding.completedVersion.reset();
    else
      p.onboarding.completedVersion = std::move(v);
  }

  // Entries are taken in byte order of their raw keys; a later key that trims to the same text
  // replaces the earlier value, and the map stops growing at 64 entries.
  std::map<std::string, double> ratios;
  for (const auto& [key, value] : p.preferredRimRatios) {
    if (!std::isfinite(value)) continue;
    std::string k = trimmed(key);
    if (k.empty()) continue;
    // Skipped entries take up no place. With exactly 64 good entries the size reaches the limit
    // after the last one is stored, so a second pass drops none.
    if (ratios.size() >= kMaxRimRatios) break;
    ratios[k] = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
  }
  p.preferredRimRatios = std::move(ratios);
  return p;
}

// " Beta " gives Beta; an unknown name gives nothing and leaves the choice to the caller.
std::optional<ReleaseChannel> release_channel_from_name(std::string_view text) {
  std::string t = trimmed(text);
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (t == "stable") return ReleaseChannel::Stable;
  if (t == "beta") return ReleaseChannel::Beta;
  return std::nullopt;
}

std::string_view name_of(OnboardingStatus status) {
  switch (status) {
    case OnboardingStatus::Pending: return "pending";
    case OnboardingStatus::Completed: return "completed";
    case OnboardingStatus::Skipped: return "skipped";
  }
  // Reached just for a value outside the enumerators.
  return "pending";
}

std::string_view name_of(ReleaseChannel channel) { return channel == ReleaseChannel::Beta ? "beta" : "stable"; }

}  // namespace kivo::user_settings
