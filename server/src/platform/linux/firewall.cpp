#include "platform/firewall.hpp"

#include "platform/process.hpp"

#include <map>
#include <sdbus-c++/sdbus-c++.h>
#include <set>
#include <string>
#include <vector>

namespace torvi::platform {
namespace {

constexpr const char* service = "org.fedoraproject.FirewallD1";
constexpr const char* root_path = "/org/fedoraproject/FirewallD1";
constexpr const char* config_path = "/org/fedoraproject/FirewallD1/config";
constexpr const char* zone_iface = "org.fedoraproject.FirewallD1.zone";
constexpr const char* config_iface = "org.fedoraproject.FirewallD1.config";
constexpr const char* config_zone_iface = "org.fedoraproject.FirewallD1.config.zone";
constexpr const char* firewall_cmd = "/usr/bin/firewall-cmd";
constexpr const char* protocols[] = {"udp", "tcp"};

// What one zone lacks: (permanent?, protocol) pairs.
using Missing = std::vector<std::pair<bool, std::string>>;

class Firewalld final : public Firewall {
public:
    PortRule port_rule(std::uint16_t port) override {
        return rule_in([](sdbus::IConnection& bus) { return surveyed_zones(bus); }, port);
    }

    PortRule port_rule_on(std::uint16_t port, const std::vector<std::string>& interfaces) override {
        return rule_in([&](sdbus::IConnection& bus) { return zones_of(bus, interfaces); }, port);
    }

    void open_port(std::uint16_t port) override {
        try {
            auto bus = sdbus::createSystemBusConnection();
            if (!running(*bus)) return;
            const std::string p = std::to_string(port);
            for (const auto& [zone, missing] : survey(*bus, surveyed_zones(*bus), port)) {
                if (missing.empty()) continue;
                if (is_elevated()) {
                    add_over_bus(*bus, zone, p, missing);
                } else {
                    add_elevated(zone, p, missing);
                }
            }
        } catch (const sdbus::Error&) {
            // The fresh check that follows reports the outcome.
        }
    }

private:
    static bool running(sdbus::IConnection& bus) {
        auto dbus = sdbus::createProxy(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool owned = false;
        dbus->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(std::string(service))
            .storeResultsTo(owned);
        return owned;
    }

    // A firewall other than firewalld, as systemd knows it.
    static bool other_firewall(sdbus::IConnection& bus) {
        auto systemd = sdbus::createProxy(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1");
        for (const char* unit : {"ufw.service", "nftables.service"}) {
            try {
                sdbus::ObjectPath path;
                systemd->callMethod("GetUnit").onInterface("org.freedesktop.systemd1.Manager")
                    .withArguments(std::string(unit)).storeResultsTo(path);
                auto u = sdbus::createProxy(bus, "org.freedesktop.systemd1", path);
                const std::string state =
                    u->getProperty("ActiveState").onInterface("org.freedesktop.systemd1.Unit").get<std::string>();
                if (state == "active") return true;
            } catch (const sdbus::Error&) {
                // Not loaded, or no systemd on the bus.
            }
        }
        return false;
    }

    template <class Zones>
    static PortRule rule_in(Zones zones, std::uint16_t port) {
        std::unique_ptr<sdbus::IConnection> bus;
        try {
            bus = sdbus::createSystemBusConnection();
        } catch (const sdbus::Error&) {
            return PortRule::NoManager;  // no system bus, so no firewalld either
        }
        try {
            if (!running(*bus)) return other_firewall(*bus) ? PortRule::Unread : PortRule::NoManager;
            for (const auto& [zone, missing] : survey(*bus, zones(*bus), port))
                if (!missing.empty()) return PortRule::Closed;
            return PortRule::Open;
        } catch (const sdbus::Error&) {
            return PortRule::Closed;
        }
    }

    static std::string default_zone(sdbus::IConnection& bus) {
        auto fw = sdbus::createProxy(bus, service, root_path);
        std::string zone;
        fw->callMethod("getDefaultZone").onInterface(service).storeResultsTo(zone);
        return zone;
    }

    // The default zone and every zone bound to an interface or source: the
    // USB cable's interface may land in any of them.
    static std::set<std::string> surveyed_zones(sdbus::IConnection& bus) {
        auto fw = sdbus::createProxy(bus, service, root_path);
        std::map<std::string, std::map<std::string, std::vector<std::string>>> active;
        fw->callMethod("getActiveZones").onInterface(zone_iface).storeResultsTo(active);
        std::set<std::string> zones{default_zone(bus)};
        for (const auto& [z, _] : active) zones.insert(z);
        return zones;
    }

    static std::set<std::string> zones_of(sdbus::IConnection& bus, const std::vector<std::string>& interfaces) {
        auto fw = sdbus::createProxy(bus, service, root_path);
        std::set<std::string> zones;
        bool unbound = interfaces.empty();
        for (const auto& name : interfaces) {
            std::string zone;
            fw->callMethod("getZoneOfInterface").onInterface(zone_iface).withArguments(name).storeResultsTo(zone);
            if (zone.empty()) unbound = true;
            else zones.insert(zone);
        }
        if (unbound) zones.insert(default_zone(bus));
        return zones;
    }

    static std::map<std::string, Missing> survey(sdbus::IConnection& bus, const std::set<std::string>& zones,
                                                 std::uint16_t port) {
        auto fw = sdbus::createProxy(bus, service, root_path);
        auto config = sdbus::createProxy(bus, service, config_path);
        const std::string p = std::to_string(port);
        std::map<std::string, Missing> out;
        for (const auto& zone : zones) {
            auto& missing = out[zone];
            sdbus::ObjectPath zpath;
            config->callMethod("getZoneByName").onInterface(config_iface).withArguments(zone).storeResultsTo(zpath);
            auto zconf = sdbus::createProxy(bus, service, zpath);
            for (const std::string proto : protocols) {
                bool now = false, kept = false;
                fw->callMethod("queryPort").onInterface(zone_iface).withArguments(zone, p, proto).storeResultsTo(now);
                zconf->callMethod("queryPort").onInterface(config_zone_iface).withArguments(p, proto)
                    .storeResultsTo(kept);
                if (!now) missing.emplace_back(false, proto);
                if (!kept) missing.emplace_back(true, proto);
            }
        }
        return out;
    }

    static void add_over_bus(sdbus::IConnection& bus, const std::string& zone, const std::string& port,
                             const Missing& missing) {
        auto fw = sdbus::createProxy(bus, service, root_path);
        auto config = sdbus::createProxy(bus, service, config_path);
        sdbus::ObjectPath zpath;
        config->callMethod("getZoneByName").onInterface(config_iface).withArguments(zone).storeResultsTo(zpath);
        auto zconf = sdbus::createProxy(bus, service, zpath);
        for (const auto& [permanent, proto] : missing) {
            if (permanent) {
                zconf->callMethod("addPort").onInterface(config_zone_iface).withArguments(port, proto);
            } else {
                std::string changed;
                fw->callMethod("addPort").onInterface(zone_iface).withArguments(zone, port, proto, 0)
                    .storeResultsTo(changed);
            }
        }
    }

    // firewall-cmd cannot change the running and the kept configuration in
    // one call, and reloading would drop other runtime rules.
    static void add_elevated(const std::string& zone, const std::string& port, const Missing& missing) {
        for (bool permanent : {false, true}) {
            std::vector<std::string> args{"--zone=" + zone};
            if (permanent) args.emplace_back("--permanent");
            for (const auto& [perm, proto] : missing)
                if (perm == permanent) args.push_back("--add-port=" + port + "/" + proto);
            if (args.size() > (permanent ? 2u : 1u)) (void)run_elevated(firewall_cmd, args);
        }
    }
};

}  // namespace

std::unique_ptr<Firewall> make_firewall() { return std::make_unique<Firewalld>(); }

}  // namespace torvi::platform
