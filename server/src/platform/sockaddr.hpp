// A socket address as the kernel gives it: IPv4 or IPv6, with its port.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace torvi::platform {

struct SockAddr {
    bool v6 = false;
    std::array<std::uint8_t, 16> ip{};  // IPv4 in the first 4 bytes
    std::uint16_t port = 0;
    std::uint32_t flow = 0;   // IPv6 only
    std::uint32_t scope = 0;  // IPv6 only

    static SockAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port);
    static SockAddr loopback(std::uint16_t port) { return v4(127, 0, 0, 1, port); }

    bool operator==(const SockAddr&) const = default;
    // Same family and IP address (the port, IPv6 flow and scope are not compared).
    bool same_ip(const SockAddr& o) const;
    // 127.0.0.0/8, or ::1 exactly.
    bool is_loopback() const;
    // Dotted IPv4 or the usual IPv6 form, without port.
    std::string ip_text() const;
    // "ip:port", IPv6 as "[ip]:port".
    std::string text() const;
};

}  // namespace torvi::platform
