// The tray icon against a StatusNotifier host: a fake watcher on a private
// session bus, under the Xvfb display the test main starts.
#include "platform/tray.hpp"

#include "core/tray.hpp"

#include "support/fake_bus.hpp"
#include "support/qt_spin.hpp"
#include "support/temp_home.hpp"
#include "support/x11.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Takes the icon's registration, names the item in the file it is given, and
// declares its properties in its introspection, where Qt looks for them.
constexpr const char* watcher_script = R"py(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
IFACE = 'org.kde.StatusNotifierWatcher'
XML = '''<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
<signal name="StatusNotifierHostUnregistered"/>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
</interface>
<interface name="org.freedesktop.DBus.Properties">
<method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
</interface></node>'''

class Watcher(dbus.service.Object):
    def __init__(self):
        dbus.service.Object.__init__(self, bus, '/StatusNotifierWatcher')
        self.items = []
    @dbus.service.method(IFACE, in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        name = sender if service.startswith('/') else service
        self.items.append(name)
        with open(sys.argv[3], 'w') as f:
            f.write(name)
        self.StatusNotifierItemRegistered(name)
    @dbus.service.method(IFACE, in_signature='s')
    def RegisterStatusNotifierHost(self, service):
        pass
    @dbus.service.signal(IFACE, signature='s')
    def StatusNotifierItemRegistered(self, service):
        pass
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, iface, prop):
        return self.GetAll(iface)[prop]
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, iface):
        return {'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s'),
                'IsStatusNotifierHostRegistered': dbus.Boolean(True), 'ProtocolVersion': dbus.Int32(0)}
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature='s')
    def Introspect(self):
        return XML

w = Watcher()
bus.request_name(IFACE)
open(sys.argv[2], 'w').close()
GLib.MainLoop().run()
)py";

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A click from the host reaches the program as one click; the host going away
// is reported once.
TEST(TrayHost, AClickFromTheHostAndTheHostGoingAway) {
    if (!torvi::test::x11_unavailable.empty()) GTEST_SKIP() << torvi::test::x11_unavailable;
    torvi::test::TempHome home;
    const auto item_file = home.root() / "item";
    torvi::test::FakeBusService watcher(home.root(), watcher_script, {item_file.string()});
    TORVI_NEED(watcher);
    // Read at Qt's first use of the session bus, which is the tray's.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", watcher.address().c_str(), 1);

    auto tray = torvi::platform::make_tray();
    int clicks = 0, lost = 0;
    tray->on_click = [&] { ++clicks; };
    tray->on_host_lost = [&] { ++lost; };
    ASSERT_TRUE(tray->create({{"quit", "Sair"}}, torvi::main::tray_icon_png(), "Torvi Server"));
    ASSERT_TRUE(tray->has_host());
    ASSERT_TRUE(torvi::test::spin_until([&] { return !read_all(item_file).empty(); })) << "the icon did not register";

    const std::string item = read_all(item_file);
    const std::string activate = "dbus-send --bus='" + watcher.address() + "' --type=method_call --dest=" + item +
                                 " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:10 int32:10";
    ASSERT_EQ(std::system(activate.c_str()), 0);
    EXPECT_TRUE(torvi::test::spin_until([&] { return clicks == 1; }));

    watcher.stop_service();
    EXPECT_TRUE(torvi::test::spin_until([&] { return lost == 1; }));
    EXPECT_FALSE(tray->has_host());
    tray->remove();
}

}  // namespace
