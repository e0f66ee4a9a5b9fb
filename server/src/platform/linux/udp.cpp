#include "platform/udp.hpp"

#include "platform/linux/sockaddr_os.hpp"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace torvi::platform {


UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<UdpSocket, UdpBindError> UdpSocket::bind(std::uint16_t port, bool loopback_only) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(UdpBindError{false, false, std::strerror(errno)});
    UdpSocket s(fd);
    // No SO_REUSEADDR: a second bind of the port must fail while it is held.
    int rcv = 4'194'304, snd = 1'048'576, tos = 0xB8;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd);
    (void)::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const int e = errno;
        return std::unexpected(UdpBindError{e == EADDRINUSE, true, std::strerror(e)});
    }
    return s;
}

std::uint16_t UdpSocket::local_port() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    return from_sockaddr(ss).port;
}

bool UdpSocket::set_recv_timeout(std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::signal() {
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

namespace {

std::expected<UdpReceived, UdpRecvError> receive(int fd, std::span<std::uint8_t> buf, int flags) {
    sockaddr_storage ss{};
    iovec iov{buf.data(), buf.size()};
    msghdr mh{};
    mh.msg_name = &ss;
    mh.msg_namelen = sizeof ss;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(fd, &mh, flags);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::unexpected(UdpRecvError::Timeout);
        return std::unexpected(UdpRecvError::Failed);
    }
    if (mh.msg_flags & MSG_TRUNC) return std::unexpected(UdpRecvError::TooLong);
    return UdpReceived{static_cast<std::size_t>(n), from_sockaddr(ss)};
}

}  // namespace

std::expected<UdpReceived, UdpRecvError> UdpSocket::recv_from(std::span<std::uint8_t> buf) {
    return receive(fd_, buf, 0);
}

std::expected<UdpReceived, UdpRecvError> UdpSocket::recv_from(std::span<std::uint8_t> buf,
                                                              std::chrono::milliseconds wait, WakeSignal& wake) {
    std::array<pollfd, 4> fds{};
    std::size_t count = 0;
    fds[count++] = {fd_, POLLIN, 0};
    if (wake.fd_ >= 0) fds[count++] = {wake.fd_, POLLIN, 0};
    for (const int fd : wake.also_)
        if (count < fds.size()) fds[count++] = {fd, POLLIN, 0};
    const int ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 60'000));
    const int n = ::poll(fds.data(), count, ms);
    if (n <= 0) return std::unexpected(UdpRecvError::Timeout);
    if (wake.fd_ >= 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t ticks = 0;
        (void)!::read(wake.fd_, &ticks, sizeof ticks);
    }
    if (!(fds[0].revents & (POLLIN | POLLERR))) return std::unexpected(UdpRecvError::Timeout);
    return receive(fd_, buf, MSG_DONTWAIT);
}

bool UdpSocket::send_to(std::span<const std::uint8_t> data, const SockAddr& to) {
    sockaddr_storage ss{};
    const socklen_t len = to_sockaddr(to, ss);
    return ::sendto(fd_, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len) ==
           static_cast<ssize_t>(data.size());
}

std::expected<UdpSocket, std::string> UdpSocket::clone() const {
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    return UdpSocket(fd);
}

}  // namespace torvi::platform
