// The UDP socket the core owns and the clones its workers send through.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace torvi::platform {

// A peer's UDP address, IPv4 or IPv6.
struct UdpAddr {
    bool v6 = false;
    std::array<std::uint8_t, 16> ip{};  // IPv4 in the first 4 bytes
    std::uint16_t port = 0;
    std::uint32_t flow = 0;   // IPv6 only
    std::uint32_t scope = 0;  // IPv6 only

    static UdpAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port);
    static UdpAddr loopback(std::uint16_t port) { return v4(127, 0, 0, 1, port); }

    bool operator==(const UdpAddr&) const = default;
    // Same family and IP address (and IPv6 flow and scope are not compared).
    bool same_ip(const UdpAddr& o) const;
    // Dotted IPv4 or the usual IPv6 form, without port.
    std::string ip_text() const;
    // "ip:port", IPv6 as "[ip]:port".
    std::string text() const;
};

enum class UdpRecvError {
    Timeout,
    TooLong,  // longer than the buffer: dropped, never handled cut
    Failed,
};

struct UdpReceived {
    std::size_t length = 0;
    UdpAddr from;
};

struct UdpBindError {
    bool in_use = false;  // the port is held by another socket
    bool bind_step = false;  // the socket was made; bind() itself failed
    std::string text;     // the system's error text
};

// Every socket is close-on-exec; the port is bound exclusively (no address reuse).
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    UdpSocket(UdpSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    UdpSocket& operator=(UdpSocket&& o) noexcept;
    ~UdpSocket();

    // Binds 0.0.0.0:port, or 127.0.0.1:port with loopback_only (0 picks a free port).
    // Buffer sizes and the traffic class are set on a best-effort basis.
    static std::expected<UdpSocket, UdpBindError> bind(std::uint16_t port, bool loopback_only = false);

    bool valid() const { return fd_ >= 0; }
    std::uint16_t local_port() const;

    // Bounds every later recv_from.
    bool set_recv_timeout(std::chrono::milliseconds timeout);
    std::expected<UdpReceived, UdpRecvError> recv_from(std::span<std::uint8_t> buf);
    // Errors are the caller's to ignore.
    bool send_to(std::span<const std::uint8_t> data, const UdpAddr& to);

    // A second handle on the same socket, for a worker that sends.
    std::expected<UdpSocket, std::string> clone() const;

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace torvi::platform
