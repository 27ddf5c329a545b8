#pragma once
// Which addresses lead back to this machine. The system reaches its own addresses through loopback
// whichever interface holds them, and so it does every address it routes to itself (a `local`
// route), so a server another user runs on 0.0.0.0 answers on the LAN address, or on any address of
// such a range, as it does on 127.0.0.1: all are judged, and none may go through a proxy.
#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo::socket_peer {

// How long a name's lookup is waited for: names of this machine resolve from the hosts file or a
// near name server at once.
constexpr std::chrono::milliseconds kNameLookupBound{2000};

// An IP address written as text (a.b.c.d; IPv6 in any of its forms, with or without brackets and a
// zone), IPv4 held as ::ffff:a.b.c.d; nothing for a name.
std::optional<in6_addr> parse_ip(std::string_view text);

// The addresses the machine's interfaces hold now, IPv4 ones as ::ffff:a.b.c.d.
std::vector<in6_addr> interface_addresses();

// Loopback in any form (127.0.0.0/8, ::1, ::ffff:127.x.y.z), the unspecified address (which the
// system connects to loopback), or one of `own`.
bool leads_to_this_machine(const in6_addr& address, const std::vector<in6_addr>& own);

// The same against the machine as it is now: loopback, the unspecified address, an address an
// interface holds, or one the kernel routes to this machine.
bool leads_to_this_machine(const in6_addr& address);

enum class HostPlace {
  ThisMachine,
  Elsewhere,  // another machine's address, a name the resolver says leads elsewhere or nowhere
  Unknown,    // a name the resolver gave no answer for in time, or could not look up now
};

// Where a URL's host (brackets kept or not) leads: an address as above, "localhost" or a name under
// it, or a name that resolves to such an address within kNameLookupBound. `resolve` false judges names
// by their spelling alone (ThisMachine or Elsewhere).
HostPlace where_host_leads(std::string_view host, bool resolve);

}  // namespace kivo::socket_peer
