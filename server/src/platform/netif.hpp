// Network interfaces, their IPv4 addresses and default routes. Every call
// works in the network namespace of the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace torvi::platform {

struct Ipv4Prefix {
    std::array<std::uint8_t, 4> addr{};  // network order
    std::uint8_t len = 0;

    bool operator==(const Ipv4Prefix&) const = default;
};

struct NetInterface {
    std::string name;
    std::string driver;  // kernel driver of the device ("rndis_host"), empty for virtual ones
    bool wireless = false;  // a Wi-Fi device
    std::vector<Ipv4Prefix> ipv4;
    std::uint32_t index = 0;
    bool ipv6 = false;         // has at least one IPv6 address
    bool up = false;           // administratively up and carrier present
    bool default_route = false;  // an IPv4 default route leaves through it
    std::uint32_t metric = 0;  // lowest priority of those routes, 0 without one
};

enum class IpFamily : std::uint8_t { V4, V6 };

// In interface-index order.
std::expected<std::vector<NetInterface>, std::string> list_net_interfaces();

// Moves every default route of the main table that leaves through `index`
// to priority `metric`: the route is added again with the new priority, then
// the old one removed, so the interface is never without its route.
std::expected<void, std::string> set_default_route_metric(std::uint32_t index, IpFamily family,
                                                          std::uint32_t metric);

}  // namespace torvi::platform
