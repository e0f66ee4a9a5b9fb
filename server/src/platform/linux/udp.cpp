#include "platform/udp.hpp"

#include "platform/linux/sockaddr_os.hpp"
#include "platform/linux/udp_send.hpp"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <utility>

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
    // A flood must not overrun the socket while the core waits for a CPU:
    // past the system's cap where the process may lift it.
    int rcv = 8'388'608, snd = 1'048'576, tos = 0xB8;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &rcv, sizeof rcv) != 0)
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
    if (!readable_within(wait, wake)) return std::unexpected(UdpRecvError::Timeout);
    return receive(fd_, buf, MSG_DONTWAIT);
}

bool UdpSocket::readable_within(std::chrono::milliseconds wait, WakeSignal& wake) const {
    std::array<pollfd, 4> fds{};
    std::size_t count = 0;
    fds[count++] = {fd_, POLLIN, 0};
    if (wake.fd_ >= 0) fds[count++] = {wake.fd_, POLLIN, 0};
    for (const int fd : wake.also_)
        if (count < fds.size()) fds[count++] = {fd, POLLIN, 0};
    const int ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 60'000));
    const int n = ::poll(fds.data(), count, ms);
    if (n <= 0) return false;
    if (wake.fd_ >= 0 && (fds[1].revents & POLLIN)) {
        std::uint64_t ticks = 0;
        (void)!::read(wake.fd_, &ticks, sizeof ticks);
    }
    return fds[0].revents & (POLLIN | POLLERR);
}

// ---- Batches -------------------------------------------------------------------

struct UdpBatch::Headers {
    std::vector<mmsghdr> msgs;
    std::vector<iovec> iov;
    std::vector<sockaddr_storage> names;
};

UdpBatch::UdpBatch(std::size_t capacity, std::size_t datagram_size)
    : datagram_size_(datagram_size),
      bytes_(std::clamp<std::size_t>(capacity, 1, max_capacity) * datagram_size),
      entries_(std::clamp<std::size_t>(capacity, 1, max_capacity)),
      headers_(std::make_unique<Headers>()) {
    const std::size_t cap = entries_.size();
    headers_->msgs.resize(cap);
    headers_->iov.resize(cap);
    headers_->names.resize(cap);
    for (std::size_t i = 0; i < cap; ++i) {
        headers_->iov[i] = {bytes_.data() + i * datagram_size_, datagram_size_};
        auto& h = headers_->msgs[i].msg_hdr;
        h.msg_name = &headers_->names[i];
        h.msg_namelen = sizeof headers_->names[i];
        h.msg_iov = &headers_->iov[i];
        h.msg_iovlen = 1;
    }
}

UdpBatch::~UdpBatch() = default;
UdpBatch::UdpBatch(UdpBatch&&) noexcept = default;
UdpBatch& UdpBatch::operator=(UdpBatch&&) noexcept = default;

void UdpSendBatch::add(std::span<const std::uint8_t> data, const SockAddr& to) {
    entries_.push_back(Entry{bytes_.size(), data.size(), to});
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void UdpSendBatch::clear() {
    bytes_.clear();
    entries_.clear();
}

std::expected<std::size_t, UdpRecvError> UdpSocket::recv_batch(UdpBatch& batch, std::chrono::milliseconds wait,
                                                               WakeSignal& wake, std::chrono::microseconds linger) {
    batch.count_ = 0;
    if (!readable_within(wait, wake)) return std::unexpected(UdpRecvError::Timeout);
    if (linger.count() > 0) std::this_thread::sleep_for(linger);
    const std::size_t cap = batch.capacity();
    auto& msgs = batch.headers_->msgs;
    int n = ::recvmmsg(fd_, msgs.data(), static_cast<unsigned>(cap), MSG_DONTWAIT, nullptr);
    if (n < 0 && errno == ENOSYS) {
        // One at a time where the system has no batch call.
        auto one = receive(fd_, {batch.bytes_.data(), batch.datagram_size_}, MSG_DONTWAIT);
        if (!one && one.error() != UdpRecvError::TooLong) return std::unexpected(one.error());
        batch.entries_[0] = {one ? one->length : 0, !one, one ? one->from : SockAddr{}};
        batch.count_ = 1;
        return batch.count_;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::unexpected(UdpRecvError::Timeout);
        return std::unexpected(UdpRecvError::Failed);
    }
    for (int i = 0; i < n; ++i) {
        const bool cut = msgs[i].msg_hdr.msg_flags & MSG_TRUNC;
        batch.entries_[i] = {cut ? 0 : msgs[i].msg_len, cut, from_sockaddr(batch.headers_->names[i])};
        // The system rewrote the name length of the entries it filled only.
        msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    }
    batch.count_ = static_cast<std::size_t>(n);
    return batch.count_;
}

namespace {

int kernel_send_many(int fd, mmsghdr* msgs, unsigned int count, int flags) {
    return ::sendmmsg(fd, msgs, count, flags);
}

detail::SendMany g_send_many = kernel_send_many;

// How long a batch waits in all for room in the socket's buffer.
constexpr auto room_wait = std::chrono::milliseconds(10);
// The most datagrams one send call takes.
constexpr std::size_t send_chunk = 64;

}  // namespace

detail::SendMany detail::replace_send_many(SendMany f) { return std::exchange(g_send_many, f); }

UdpSendReport UdpSocket::send_batch(const UdpSendBatch& batch) {
    UdpSendReport report;
    const std::size_t total = batch.size();
    std::array<mmsghdr, send_chunk> msgs;
    std::array<iovec, send_chunk> iov;
    std::array<sockaddr_storage, send_chunk> names;
    std::optional<std::chrono::steady_clock::time_point> room_deadline;
    for (std::size_t first = 0; first < total; first += send_chunk) {
        const std::size_t count = std::min(total - first, send_chunk);
        for (std::size_t i = 0; i < count; ++i) {
            const auto data = batch.data(first + i);
            iov[i] = {const_cast<std::uint8_t*>(data.data()), data.size()};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = &names[i];
            msgs[i].msg_hdr.msg_namelen = to_sockaddr(batch.to(first + i), names[i]);
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        std::size_t at = 0;
        while (at < count) {
            const int n = g_send_many(fd_, msgs.data() + at, static_cast<unsigned>(count - at), MSG_NOSIGNAL);
            if (n > 0) {
                // A partial send: the kernel stopped at a datagram it will
                // name on the next call.
                report.sent += static_cast<std::size_t>(n);
                at += static_cast<std::size_t>(n);
                continue;
            }
            const int e = n < 0 ? errno : EAGAIN;
            if (e == EINTR) continue;
            if (e == ENOSYS) {
                for (; at < count; ++at)
                    ++(send_to(batch.data(first + at), batch.to(first + at)) ? report.sent : report.failed);
                break;
            }
            if (e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS) {
                const auto now = std::chrono::steady_clock::now();
                if (!room_deadline) room_deadline = now + room_wait;
                if (now < *room_deadline && writable_within(*room_deadline - now)) continue;
                report.failed += total - first - at;
                return report;
            }
            // Refused (address, size, permission): the others still go.
            ++report.failed;
            ++at;
        }
    }
    return report;
}

bool UdpSocket::writable_within(std::chrono::steady_clock::duration wait) const {
    pollfd fd{fd_, POLLOUT, 0};
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return ::poll(&fd, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms, 0))) > 0 &&
           (fd.revents & POLLOUT);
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
