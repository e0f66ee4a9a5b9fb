// Conversions between SockAddr and the kernel's socket addresses.
#pragma once

#include "platform/sockaddr.hpp"

#include <sys/socket.h>

namespace torvi::platform {

SockAddr from_sockaddr(const sockaddr_storage& ss);
// Fills `ss`; returns the length to pass to the kernel.
socklen_t to_sockaddr(const SockAddr& a, sockaddr_storage& ss);

}  // namespace torvi::platform
