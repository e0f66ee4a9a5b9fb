#include "platform/net.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

}  // namespace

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

void TcpStream::shutdown_write() {
    if (fd_ >= 0) (void)::shutdown(fd_, SHUT_WR);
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
