#include "platform/firewall.hpp"

#include "support/fake_bus.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// firewalld on a private system bus. Zones: "public" (the default, port
// closed), "home" (open now and kept), "work" (open now only). wlan0 is
// bound to home, wlan2 to work, wlan1 to none.
constexpr const char* firewalld_script = R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName('org.fedoraproject.FirewallD1', bus)
BASE = 'org.fedoraproject.FirewallD1'
bound = {'wlan0': 'home', 'wlan2': 'work'}
runtime = {'home', 'work'}
kept = {'home'}
zones = ['public', 'home', 'work']
class Root(dbus.service.Object):
    @dbus.service.method(BASE, in_signature='', out_signature='s')
    def getDefaultZone(self):
        return 'public'
    @dbus.service.method(BASE + '.zone', in_signature='', out_signature='a{sa{sas}}')
    def getActiveZones(self):
        out = {}
        for i, z in bound.items():
            out.setdefault(z, {'interfaces': []})['interfaces'].append(i)
        return dbus.Dictionary(out, signature='sa{sas}')
    @dbus.service.method(BASE + '.zone', in_signature='s', out_signature='s')
    def getZoneOfInterface(self, iface):
        return bound.get(str(iface), '')
    @dbus.service.method(BASE + '.zone', in_signature='sss', out_signature='b')
    def queryPort(self, zone, port, proto):
        return str(zone) in runtime and port == '12345'
class Config(dbus.service.Object):
    @dbus.service.method(BASE + '.config', in_signature='s', out_signature='o')
    def getZoneByName(self, zone):
        return '/org/fedoraproject/FirewallD1/config/zone/%d' % zones.index(str(zone))
class Zone(dbus.service.Object):
    def __init__(self, zone, path):
        dbus.service.Object.__init__(self, bus, path)
        self.zone = zone
    @dbus.service.method(BASE + '.config.zone', in_signature='ss', out_signature='b')
    def queryPort(self, port, proto):
        return self.zone in kept and port == '12345'
Root(bus, '/org/fedoraproject/FirewallD1')
Config(bus, '/org/fedoraproject/FirewallD1/config')
for i, z in enumerate(zones):
    Zone(z, '/org/fedoraproject/FirewallD1/config/zone/%d' % i)
open(sys.argv[2], 'w').write('ready')
GLib.MainLoop().run()
)";

using torvi::platform::PortRule;

// A zone counts as open only when the port is open now and kept for after a
// restart; an interface bound to no zone falls in the default zone.
TEST(PlatformFirewall, TheWifiZonesAreTheZonesOfTheWirelessInterfaces) {
    torvi::test::TempHome home;
    torvi::test::FakeBusService fake(home.root(), firewalld_script, {});
    TORVI_NEED(fake);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", fake.address().c_str(), 1);
    const auto fw = torvi::platform::make_firewall();

    const struct {
        std::vector<std::string> interfaces;
        PortRule rule;
    } cases[] = {
        {{"wlan0"}, PortRule::Open},             // home: open and kept
        {{"wlan2"}, PortRule::Closed},           // work: open until the next restart only
        {{"wlan1"}, PortRule::Closed},           // bound to none: the default zone
        {{}, PortRule::Closed},                  // no Wi-Fi yet: the default zone it will get
        {{"wlan0", "wlan1"}, PortRule::Closed},  // every Wi-Fi counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(fw->port_rule_on(12345, c.interfaces), c.rule) << ::testing::PrintToString(c.interfaces);
    EXPECT_EQ(fw->port_rule(12345), PortRule::Closed);  // the default zone and every active one
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
