// The system call behind UdpSocket::send_batch, replaceable so that tests can
// make the kernel send part of a batch or have no room for it.
#pragma once

#include <sys/socket.h>

namespace torvi::platform::detail {

using SendMany = int (*)(int fd, mmsghdr* msgs, unsigned int count, int flags);
// Tests only; returns the one it replaces.
SendMany replace_send_many(SendMany f);

}  // namespace torvi::platform::detail
