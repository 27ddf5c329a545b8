/*
 * Decides whether an address or a URL's host ends at this machine. A host is tried first as an IP
 * literal, then as a localhost name, and only then handed to the resolver, so text that can be
 * judged by itself never starts a lookup. Addresses from literals, interfaces and resolver answers
 * are all brought to one 16-byte form, IPv4 mapped into IPv6, so that they can be compared byte by
 * byte. A lookup runs on its own thread, and the block that carries its answer is owned jointly by
 * that thread and the waiting caller.
 */
#include "support/socket_peer/this_machine.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "support/socket_peer/local_route.hpp"
#include "support/socket_peer/socket_row.hpp"
#include "support/text.hpp"

namespace kivo::socket_peer {
namespace {

bool same(const in6_addr& a, const in6_addr& b) { return std::memcmp(a.s6_addr, b.s6_addr, sizeof a.s6_addr) == 0; }

bool is_loopback_or_any(const in6_addr& a) {
  if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
  return IN6_IS_ADDR_V4MAPPED(&a) && (a.s6_addr[12] == 127 || a.s6_addr32[3] == htonl(INADDR_ANY));
}

// Null is expected here, since getifaddrs lists interfaces that have no address; families other
// than IPv4 and IPv6 give nothing as well.
std::optional<in6_addr> address_of(const sockaddr* address) {
  if (!address) return std::nullopt;
  if (address->sa_family == AF_INET) return mapped_ipv4(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
  if (address->sa_family == AF_INET6) return reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  return std::nullopt;
}

// "localhost", "LOCALHOST." and names under it never leave the machine (RFC 6761; libcurl answers
// them itself without asking the resolver).
bool is_localhost_name(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  constexpr std::string_view kLocalhost = "localhost";
  const std::string lower = support::ascii_lower(name);
  if (lower == kLocalhost) return true;
  // The size test keeps the index below from wrapping, and the dot keeps lookalikes out:
  // "api.localhost" has '.' at 13 - 9 - 1 = 3 and passes, while "mylocalhost" has 'y' at 1 and
  // does not.
  return lower.size() > kLocalhost.size() && lower.ends_with(kLocalhost) &&
         lower[lower.size() - kLocalhost.size() - 1] == '.';
}

// What the resolver said of a name: its addresses, that it has none, or nothing in time.
struct Lookup {
  // NoAnswer is the default so that an empty Lookup, returned on a timeout or when no thread
  // starts, reads as unknown and not as a missing name.
  enum class Kind { Addresses, NoSuchName, NoAnswer } kind = Kind::NoAnswer;
  std::vector<in6_addr> addresses;
};

// A definite "no such name" from the resolver; a failure to reach or hear a name server is no answer.
bool says_no_such_name(int error) {
  return error == EAI_NONAME || error == EAI_NODATA || error == EAI_ADDRFAMILY;
}

// A name's lookup, bounded. The resolver takes no time limit, so it runs on a thread of its own;
// one that is still waiting for a slow or unreachable name server is left to finish by itself.
Lookup looked_up(std::string name) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    bool ready = false;
    Lookup lookup;
  };
  // The thread's closure holds a second reference, so the block outlives a caller that stops
  // waiting before the resolver returns.
  const auto answer = std::make_shared<Answer>();
  try {
    std::thread([answer, name = std::move(name)] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      // With one socket type asked for, getaddrinfo does not repeat each address for every type.
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* list = nullptr;
      Lookup found;
      const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
      if (error == 0) {
        found.kind = Lookup::Kind::Addresses;
        for (const addrinfo* a = list; a; a = a->ai_next)
          if (const auto address = address_of(a->ai_addr)) found.addresses.push_back(*address);
        ::freeaddrinfo(list);
      } else if (says_no_such_name(error)) {
        found.kind = Lookup::Kind::NoSuchName;
      }
      // The mutex is taken only once the resolver has returned. wait_for must take it again before
      // it can report a timeout, so holding it during getaddrinfo would undo the bound.
      const std::lock_guard<std::mutex> lock(answer->mutex);
      answer->lookup = std::move(found);
      answer->ready = true;
      answer->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return {};
  }
  std::unique_lock<std::mutex> lock(answer->mutex);
  // The predicate covers an answer that arrived before the wait began, as well as spurious
  // wake-ups.
  if (!answer->done.wait_for(lock, kNameLookupBound, [&] { return answer->ready; })) return {};
  return answer->lookup;
}

}  // namespace

std::optional<in6_addr> parse_ip(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // The zone is cut off before parsing because inet_pton does not accept one: "[fe80::1%eth0]"
  // becomes "fe80::1".
  if (const std::size_t zone = text.find('%'); zone != std::string_view::npos) text = text.substr(0, zone);
  const std::string literal(text);
  in_addr v4{};
  if (::inet_pton(AF_INET, literal.c_str(), &v4) == 1) return mapped_ipv4(v4);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, literal.c_str(), &v6) == 1) return v6;
  return std::nullopt;
}

std::vector<in6_addr> interface_addresses() {
  std::vector<in6_addr> found;
  ifaddrs* list = nullptr;
  // A failure gives an empty list, which leaves the loopback and route checks to decide.
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i; i = i->ifa_next)
    if (const auto address = address_of(i->ifa_addr)) found.push_back(*address);
  ::freeifaddrs(list);
  return found;
}

bool leads_to_this_machine(const in6_addr& address, const std::vector<in6_addr>& own) {
  if (is_loopback_or_any(address)) return true;
  return std::any_of(own.begin(), own.end(), [&](const in6_addr& mine) { return same(mine, address); });
}

bool leads_to_this_machine(const in6_addr& address) {
  // The route is asked about only when neither loopback nor an interface address matched.
  return leads_to_this_machine(address, interface_addresses()) || routed_to_this_machine(address);
}

HostPlace where_host_leads(std::string_view host, bool resolve) {
  const auto place = [](bool here) { return here ? HostPlace::ThisMachine : HostPlace::Elsewhere; };
  if (const auto address = parse_ip(host)) return place(leads_to_this_machine(*address));
  if (is_localhost_name(host)) return HostPlace::ThisMachine;
  // An empty host is never sent to the resolver.
  if (!resolve || host.empty()) return HostPlace::Elsewhere;
  const Lookup lookup = looked_up(std::string(host));
  switch (lookup.kind) {
    case Lookup::Kind::NoAnswer:
      return HostPlace::Unknown;
    case Lookup::Kind::NoSuchName:
      return HostPlace::Elsewhere;
    case Lookup::Kind::Addresses:
      break;
  }
  return place(std::any_of(lookup.addresses.begin(), lookup.addresses.end(),
                           [](const in6_addr& address) { return leads_to_this_machine(address); }));
}

}  // namespace kivo::socket_peer
