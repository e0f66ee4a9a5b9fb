#include "platform/net.hpp"

#include "platform/linux/sockaddr_os.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace torvi::platform {
namespace {

std::string err_text(int e) {
    return std::strerror(e);
}

timeval to_timeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

template <class F>
std::expected<SockAddr, std::string> query_addr(int fd, F get) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (get(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return std::unexpected(err_text(errno));
    if (ss.ss_family != AF_INET && ss.ss_family != AF_INET6) return std::unexpected(std::string("not an IP socket"));
    return from_sockaddr(ss);
}

std::string read_whole(const char* path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

std::string tcp_table_hex(const SockAddr& a, bool as_v6) {
    // The kernel prints each 32-bit word of the address as it lies in memory.
    std::array<std::uint8_t, 16> bytes{};
    std::size_t words = 1;
    if (a.v6) {
        bytes = a.ip;
        words = 4;
    } else if (as_v6) {
        bytes[10] = bytes[11] = 0xFF;
        std::memcpy(bytes.data() + 12, a.ip.data(), 4);
        words = 4;
    } else {
        std::memcpy(bytes.data(), a.ip.data(), 4);
    }
    std::string out;
    char buf[16];
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t w;
        std::memcpy(&w, bytes.data() + 4 * i, 4);
        std::snprintf(buf, sizeof buf, "%08X", w);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, ":%04X", a.port);
    return out + buf;
}

std::optional<std::uint32_t> uid_in_tcp_table(std::string_view table, std::string_view local_hex,
                                              std::string_view remote_hex) {
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string sl, local, remote, st, queues, timer, retr, uid;
        if (!(fields >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid)) continue;
        if (local != local_hex || remote != remote_hex) continue;
        std::uint32_t v = 0;
        for (char c : uid) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return v;
    }
    return std::nullopt;
}

std::uint32_t current_uid() { return static_cast<std::uint32_t>(::getuid()); }

std::optional<std::uint32_t> loopback_peer_uid(const TcpStream& conn) {
    auto peer = conn.peer_address();
    auto self = conn.local_address();
    if (!peer || !self || !peer->is_loopback()) return std::nullopt;
    // The peer's socket sees the two ends the other way round.
    if (!peer->v6) {
        if (auto uid = uid_in_tcp_table(read_whole("/proc/net/tcp"), tcp_table_hex(*peer, false),
                                        tcp_table_hex(*self, false)))
            return uid;
    }
    return uid_in_tcp_table(read_whole("/proc/net/tcp6"), tcp_table_hex(*peer, true), tcp_table_hex(*self, true));
}

TcpListener& TcpListener::operator=(TcpListener&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

TcpListener::~TcpListener() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<TcpListener, std::string> TcpListener::bind_any(std::uint16_t port, int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(err_text(errno));
    TcpListener l;
    l.fd_ = fd;
    int one = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::unexpected(err_text(errno));
    if (::listen(fd, backlog) != 0) return std::unexpected(err_text(errno));
    return l;
}

std::expected<TcpStream, std::string> TcpListener::accept() {
    for (;;) {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return TcpStream(fd);
        if (errno != EINTR) return std::unexpected(err_text(errno));
    }
}

std::expected<TcpStream, TcpListener::AcceptError> TcpListener::try_accept() {
    const int fl = ::fcntl(fd_, F_GETFL);
    if (fl >= 0 && !(fl & O_NONBLOCK)) (void)::fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
    for (;;) {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return TcpStream(fd);
        switch (errno) {
        case EINTR: continue;
        case EAGAIN: return std::unexpected(AcceptError::NoneWaiting);
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM: return std::unexpected(AcceptError::OutOfFiles);
        default: return std::unexpected(AcceptError::Failed);
        }
    }
}

void wait_readable(std::span<PollItem> items, std::optional<std::chrono::milliseconds> timeout) {
    std::vector<pollfd> fds(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) fds[i] = pollfd{items[i].fd, POLLIN, 0};
    const int ms = timeout ? static_cast<int>(std::clamp<std::int64_t>(timeout->count(), 0, 86'400'000)) : -1;
    const int n = ::poll(fds.data(), fds.size(), ms);
    for (std::size_t i = 0; i < items.size(); ++i) items[i].ready = n > 0 && fds[i].revents != 0;
}

std::uint16_t TcpListener::local_port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

void TcpListener::shutdown() {
    if (fd_ >= 0) (void)::shutdown(fd_, SHUT_RDWR);
}

TcpStream& TcpStream::operator=(TcpStream&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

TcpStream::~TcpStream() {
    close();
}

void TcpStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<void, std::string> TcpStream::write_all(std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(err_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, std::string> TcpStream::read_exact(std::span<std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::recv(fd_, data.data() + done, data.size() - done, 0);
        if (n == 0) return std::unexpected(std::string("connection closed"));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(err_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<std::size_t, std::string> TcpStream::read_some(std::span<std::uint8_t> data) {
    for (;;) {
        ssize_t n = ::recv(fd_, data.data(), data.size(), 0);
        if (n == 0) return std::unexpected(std::string("connection closed"));
        if (n > 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(err_text(errno));
    }
}

std::expected<std::size_t, std::string> TcpStream::read_some(std::span<std::uint8_t> first,
                                                             std::span<std::uint8_t> second) {
    iovec parts[2] = {{first.data(), first.size()}, {second.data(), second.size()}};
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = 2;
    for (;;) {
        ssize_t n = ::recvmsg(fd_, &m, 0);
        if (n == 0) return std::unexpected(std::string("connection closed"));
        if (n > 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(err_text(errno));
    }
}

void TcpStream::set_abortive_close(bool on) {
    linger l{on ? 1 : 0, 0};
    (void)setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

std::expected<std::size_t, std::string> TcpStream::read_ready(std::span<std::uint8_t> data) {
    for (;;) {
        ssize_t n = ::recv(fd_, data.data(), data.size(), MSG_DONTWAIT);
        if (n == 0) return std::unexpected(std::string("connection closed"));
        if (n > 0) return static_cast<std::size_t>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return std::unexpected(err_text(errno));
    }
}

std::vector<std::uint8_t> TcpStream::read_until_close(std::size_t limit) {
    std::vector<std::uint8_t> out;
    std::uint8_t buf[4096];
    while (out.size() < limit) {
        ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, limit - out.size()), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

void TcpStream::set_timeouts(std::chrono::milliseconds recv, std::chrono::milliseconds send) {
    timeval r = to_timeval(recv), s = to_timeval(send);
    (void)setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    (void)setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

bool TcpStream::set_recv_timeout(std::chrono::milliseconds t) {
    timeval tv = to_timeval(t);
    return setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool TcpStream::set_send_timeout(std::chrono::milliseconds t) {
    timeval tv = to_timeval(t);
    return setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

std::expected<SockAddr, std::string> TcpStream::peer_address() const {
    return query_addr(fd_, [](int fd, sockaddr* a, socklen_t* l) { return ::getpeername(fd, a, l); });
}

std::expected<SockAddr, std::string> TcpStream::local_address() const {
    return query_addr(fd_, [](int fd, sockaddr* a, socklen_t* l) { return ::getsockname(fd, a, l); });
}

void TcpStream::shutdown_write() {
    if (fd_ >= 0) (void)::shutdown(fd_, SHUT_WR);
}

void TcpStream::shutdown_both() {
    if (fd_ >= 0) (void)::shutdown(fd_, SHUT_RDWR);
}

std::expected<TcpStream, std::string> TcpStream::try_clone() const {
    if (fd_ < 0) return std::unexpected(std::string("socket fechado"));
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    return TcpStream(fd);
}

void TcpStream::set_nodelay(bool on) {
    const int v = on ? 1 : 0;
    if (fd_ >= 0) (void)::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

std::expected<TcpStream, std::string> tcp_connect(const std::string& ipv4, std::uint16_t port,
                                                  std::chrono::milliseconds timeout) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) return std::unexpected(std::string("bad address"));
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::unexpected(err_text(errno));
    TcpStream s(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) return std::unexpected(err_text(errno));
        pollfd p{fd, POLLOUT, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (r < 0 && errno == EINTR);
        if (r == 0) return std::unexpected(std::string("connection timed out"));
        if (r < 0) return std::unexpected(err_text(errno));
        int soerr = 0;
        socklen_t len = sizeof soerr;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0) return std::unexpected(err_text(errno));
        if (soerr != 0) return std::unexpected(err_text(soerr));
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return s;
}

}  // namespace torvi::platform
