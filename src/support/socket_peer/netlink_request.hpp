#pragma once
// One request to the kernel over netlink and the answer it queues while taking it: the kernel
// answers these requests (a socket by its ends, a route by its destination) at once, so the answer
// is read without waiting.
#include <cstddef>
#include <optional>

namespace kivo::socket_peer {

// Sends `request` (`size` bytes, a netlink header first) on a fresh netlink socket of `protocol`
// and reads the answer into `reply`: its length (0 when nothing came), or nothing when the
// request could not be sent.
std::optional<std::size_t> ask_kernel(int protocol, const void* request, std::size_t size, char* reply,
                                      std::size_t capacity);

}  // namespace kivo::socket_peer
