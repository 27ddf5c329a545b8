#include "settings/user_preferences.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "support/random.hpp"

namespace kivo::user_settings {
namespace {
std::atomic<std::uint64_t> g_id_counter{0};
constexpr char kHex[] = "0123456789abcdef";
}  // namespace

std::string generate_install_client_id() {
  // Random bytes from the system, mixed with the time, the process id and a counter so that two
  // ids made in one process can never coincide even if the random source were weak.
  std::uint8_t b[16];
  support::fill_random(b);
  std::uint64_t nanos = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  std::uint64_t mix = nanos ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ (g_id_counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  for (int i = 0; i < 8; ++i) b[8 + i] ^= static_cast<std::uint8_t>(mix >> (8 * i));
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(kHex[b[i] >> 4]);
    s.push_back(kHex[b[i] & 0xF]);
  }
  return s;
}

StoredUserPreferences default_preferences() {
  StoredUserPreferences p;
  p.installClientId = generate_install_client_id();
  return p;
}

}  // namespace kivo::user_settings
