// The system's firewall manager, as far as opening one port for the phone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace torvi::platform {

enum class PortRule : std::uint8_t {
    Open,       // the port is allowed for UDP and TCP, now and after a restart
    Closed,     // missing somewhere, or the manager could not be asked
    NoManager,  // no firewall manager runs: nothing blocks the port
    Unread,     // another firewall (ufw, nftables) runs, which is not read
};

class Firewall {
public:
    virtual ~Firewall() = default;
    virtual PortRule port_rule(std::uint16_t port) = 0;
    // The same, in the zones the given interfaces are bound to only (the
    // default zone for one bound to none, or when the list is empty).
    virtual PortRule port_rule_on(std::uint16_t port, const std::vector<std::string>& interfaces) = 0;
    // Opens the port for UDP and TCP in every active zone, asking for
    // administrator rights when needed. Its outcome is read afresh with
    // port_rule(); waits as long as the user takes to answer.
    virtual void open_port(std::uint16_t port) = 0;
};

// firewalld over the system bus.
std::unique_ptr<Firewall> make_firewall();

}  // namespace torvi::platform
