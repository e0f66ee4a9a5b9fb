// The UDP socket the core owns and the clones its workers send through.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/sockaddr.hpp"

namespace torvi::platform {


enum class UdpRecvError {
    Timeout,
    TooLong,  // longer than the buffer: dropped, never handled cut
    Failed,
};

struct UdpReceived {
    std::size_t length = 0;
    SockAddr from;
};

struct UdpBindError {
    bool in_use = false;  // the port is held by another socket
    bool bind_step = false;  // the socket was made; bind() itself failed
    std::string text;     // the system's error text
};

// Ends a socket's wait early from any thread; signals before the wait count.
class WakeSignal {
public:
    WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;
    ~WakeSignal();
    void signal();

private:
    friend class UdpSocket;
    friend class ChangeWatch;
    int fd_ = -1;
    std::vector<int> also_;  // descriptors whose readiness also ends the wait; their owner drains them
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
    // Waits at most `wait` for a datagram; a signal of `wake`, or a notice of
    // a watch it rings for, ends the wait early as a time-out.
    std::expected<UdpReceived, UdpRecvError> recv_from(std::span<std::uint8_t> buf, std::chrono::milliseconds wait,
                                                       WakeSignal& wake);
    // Errors are the caller's to ignore.
    bool send_to(std::span<const std::uint8_t> data, const SockAddr& to);

    // A second handle on the same socket, for a worker that sends.
    std::expected<UdpSocket, std::string> clone() const;

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace torvi::platform
