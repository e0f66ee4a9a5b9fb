#include "platform/linux/sockaddr_os.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace torvi::platform {

SockAddr SockAddr::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    SockAddr r;
    r.ip = {a, b, c, d};
    r.port = port;
    return r;
}

bool SockAddr::same_ip(const SockAddr& o) const {
    if (v6 != o.v6) return false;
    return std::memcmp(ip.data(), o.ip.data(), v6 ? 16 : 4) == 0;
}

std::string SockAddr::ip_text() const {
    // A flood names a source per datagram; IPv4 is written without printf.
    if (!v6) {
        std::string out;
        for (std::size_t i = 0; i < 4; ++i) {
            if (i > 0) out += '.';
            const unsigned b = ip[i];
            if (b >= 100) out += static_cast<char>('0' + b / 100);
            if (b >= 10) out += static_cast<char>('0' + b / 10 % 10);
            out += static_cast<char>('0' + b % 10);
        }
        return out;
    }
    char buf[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, ip.data(), buf, sizeof buf)) return {};
    return buf;
}

std::string SockAddr::text() const {
    return v6 ? "[" + ip_text() + "]:" + std::to_string(port) : ip_text() + ":" + std::to_string(port);
}

SockAddr from_sockaddr(const sockaddr_storage& ss) {
    SockAddr a;
    if (ss.ss_family == AF_INET6) {
        const auto& s6 = reinterpret_cast<const sockaddr_in6&>(ss);
        a.v6 = true;
        std::memcpy(a.ip.data(), &s6.sin6_addr, 16);
        a.port = ntohs(s6.sin6_port);
        a.flow = s6.sin6_flowinfo;
        a.scope = s6.sin6_scope_id;
    } else {
        const auto& s4 = reinterpret_cast<const sockaddr_in&>(ss);
        std::memcpy(a.ip.data(), &s4.sin_addr, 4);
        a.port = ntohs(s4.sin_port);
    }
    return a;
}

socklen_t to_sockaddr(const SockAddr& a, sockaddr_storage& ss) {
    std::memset(&ss, 0, sizeof ss);
    if (a.v6) {
        auto& s6 = reinterpret_cast<sockaddr_in6&>(ss);
        s6.sin6_family = AF_INET6;
        std::memcpy(&s6.sin6_addr, a.ip.data(), 16);
        s6.sin6_port = htons(a.port);
        s6.sin6_flowinfo = a.flow;
        s6.sin6_scope_id = a.scope;
        return sizeof(sockaddr_in6);
    }
    auto& s4 = reinterpret_cast<sockaddr_in&>(ss);
    s4.sin_family = AF_INET;
    std::memcpy(&s4.sin_addr, a.ip.data(), 4);
    s4.sin_port = htons(a.port);
    return sizeof(sockaddr_in);
}

bool SockAddr::is_loopback() const {
    if (!v6) return ip[0] == 127;
    static constexpr std::array<std::uint8_t, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return ip == one;
}

}  // namespace torvi::platform
