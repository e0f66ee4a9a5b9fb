// TCP sockets. Every socket is close-on-exec.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace torvi::platform {

class TcpStream {
public:
    TcpStream() = default;
    explicit TcpStream(int fd) : fd_(fd) {}
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    TcpStream(TcpStream&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    TcpStream& operator=(TcpStream&& o) noexcept;
    ~TcpStream();

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    std::expected<void, std::string> write_all(std::span<const std::uint8_t> data);
    // Reads exactly data.size() bytes or fails (time-out, error, or the peer closed).
    std::expected<void, std::string> read_exact(std::span<std::uint8_t> data);
    // Reads whatever arrives until the peer closes, the time-out passes or `limit` bytes came.
    std::vector<std::uint8_t> read_until_close(std::size_t limit);
    void set_timeouts(std::chrono::milliseconds recv, std::chrono::milliseconds send);
    void shutdown_write();
    void close();

private:
    int fd_ = -1;
};

// Connects to an IPv4 address ("127.0.0.1") within the time-out.
std::expected<TcpStream, std::string> tcp_connect(const std::string& ipv4, std::uint16_t port,
                                                  std::chrono::milliseconds timeout);

}  // namespace torvi::platform
