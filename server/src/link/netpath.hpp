// The phone's USB network path: recognising the phone's USB tethering
// adapter, repairing the PC's internet route when the cable takes it, and the
// firewall rule that lets the phone reach port 12345.
#pragma once

#include "platform/firewall.hpp"
#include "platform/netif.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvi::netpath {

using Ipv4 = std::array<std::uint8_t, 4>;  // network order

struct NetAdapter {
    std::string description;  // built from the kernel driver and the interface name
    std::vector<std::pair<Ipv4, std::uint8_t>> prefixes;  // (address, on-link prefix length)
    std::uint32_t if_index = 0;
    std::uint32_t ipv6_if_index = 0;  // 0 when the interface has no IPv6
    std::uint32_t metric = 0;         // its best IPv4 default-route priority
    bool up = false;
    bool has_gateway = false;  // an IPv4 default route leaves through it

    bool operator==(const NetAdapter&) const = default;
};

inline constexpr std::uint32_t repaired_metric = 500;
inline constexpr std::uint16_t phone_port = 12345;

// True when the description names an RNDIS or NCM device (ASCII case ignored).
bool is_usb_adapter(std::string_view description);

// The description matched by is_usb_adapter, from a driver and interface name.
std::string describe(std::string_view driver, std::string_view name);

// ---- Adapter cache -----------------------------------------------------------

// A fresh list from the system; empty when it cannot be read.
std::vector<NetAdapter> enum_adapters();
// Enumerates and replaces the cache. Core thread: at start, when the system
// reports an adapter change (every 5 s where it cannot), and when the phone
// session's address changes.
void refresh_adapters();
std::vector<NetAdapter> cached_adapters();

// Some up adapter is a USB tethering one.
bool usb_present();
// The phone is reached over the cable: the first up adapter with a prefix
// holding the address is a USB tethering one. nullopt (no or an IPv6 address)
// gives false.
bool is_usb_peer(const std::optional<Ipv4>& phone);
// The USB tethering adapter that takes the PC's own internet traffic.
std::optional<NetAdapter> usb_interfaces();

// The same tests over a given list.
bool usb_present(const std::vector<NetAdapter>& list);
bool is_usb_peer(const std::vector<NetAdapter>& list, const std::optional<Ipv4>& phone);
std::optional<NetAdapter> usb_interfaces(const std::vector<NetAdapter>& list);

// ---- Metric repair -----------------------------------------------------------

// UiCommand::UsePcInternet: starts the elevated repair when needed and not
// already running.
void start_metric_thread();
// The body of the repair thread.
void metric_thread(std::string description, std::uint32_t if_index, std::uint32_t ipv6_if_index);
bool metric_fix_running();

// The elevated `--net-metric` run; returns the process exit code:
// 0 done, 1 IPv4 metric not set, 2 bad arguments, 3 no USB tethering adapter.
int set_metric(const std::string& ipv4_index, const std::string& ipv6_index);

// The metric the repair gives the USB adapter: 500, or above the PC's own
// connections when they already sit higher (so the cable stops winning).
std::uint32_t metric_for(const std::vector<NetAdapter>& list, std::uint32_t usb_index);

// ---- Firewall rule -----------------------------------------------------------

enum class FirewallState : std::uint8_t { Unknown = 0, Exists = 1, Missing = 2, SetUpRunning = 3 };

FirewallState firewall_state();
// For the window: the warning with its button, and the button's waiting state.
inline bool firewall_warning(FirewallState s) {
    return s == FirewallState::Missing || s == FirewallState::SetUpRunning;
}
inline bool firewall_busy(FirewallState s) { return s == FirewallState::SetUpRunning; }

// What the last check could read: firewalld's rule, no firewall at all, or
// a firewall this program does not read.
enum class FirewallReader : std::uint8_t { Firewalld = 0, None = 1, Unread = 2 };
FirewallReader firewall_reader();

// The port is closed in the zone of the PC's Wi-Fi (false until checked).
bool wifi_firewall_blocked();

// Core thread, once at its start: checks in the background.
void start_firewall_check();
// Stores the check's outcome while the state is still Unknown; returns the
// state found before.
FirewallState firewall_check_cached();
// The port is open in the zone of the phone's cable.
bool firewall_rule_exists();
// UiCommand::AllowFirewall: one set-up at a time.
void start_firewall_thread();
void firewall_thread();

// ---- Services, replaceable by tests ------------------------------------------

struct Services {
    std::function<std::expected<std::vector<platform::NetInterface>, std::string>()> list_interfaces;
    std::function<std::expected<void, std::string>(std::uint32_t, platform::IpFamily, std::uint32_t)>
        set_route_metric;
    std::function<std::expected<int, std::string>(const std::string&, const std::vector<std::string>&)>
        run_elevated;
    std::shared_ptr<platform::Firewall> firewall;
    // Starts a detached thread; false when it could not be started.
    std::function<bool(std::function<void()>)> start_thread;
};

Services system_services();

namespace detail {
// Tests only: swaps the services (returns the previous ones) and clears the
// cache, the flags and the firewall state.
Services replace_services(Services s);
void reset();
}  // namespace detail

}  // namespace torvi::netpath
