// The tray icon against its hosts, under the Xvfb display the test main
// starts: a StatusNotifier watcher faked on a private session bus, and an
// XEmbed tray faked by a client that owns the screen's tray selection.
#include "platform/tray.hpp"

#include "core/tray.hpp"

#include "support/fake_bus.hpp"
#include "support/qt_spin.hpp"
#include "support/temp_home.hpp"
#include "support/x11.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Takes the icon's registration, names the item in the file it is given, and
// declares its properties in its introspection, where Qt looks for them.
// Told "hosts", it says a host is there only while one registered is on the
// bus, and as status-notifier-watcher it says nothing when one leaves it:
// its own second connection is the first host, ended by EndHost, and AddHost
// registers another.
constexpr const char* watcher_script = R"py(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
follow_hosts = len(sys.argv) > 4 and sys.argv[4] == 'hosts'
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
        self.hosts = set()
        self.host = None
    def add_host(self, name):
        self.hosts.add(name)
        bus.watch_name_owner(name, lambda owner: owner or self.hosts.discard(name))
    @dbus.service.method('org.torvi.Test')
    def AddHost(self):
        self.host = dbus.bus.BusConnection(sys.argv[1])
        self.add_host(self.host.get_unique_name())
        self.StatusNotifierHostRegistered()
    @dbus.service.method('org.torvi.Test')
    def EndHost(self):
        self.host.close()
    @dbus.service.signal(IFACE)
    def StatusNotifierHostRegistered(self):
        pass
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
                'IsStatusNotifierHostRegistered': dbus.Boolean(bool(self.hosts) or not follow_hosts),
                'ProtocolVersion': dbus.Int32(0)}
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature='s')
    def Introspect(self):
        return XML

w = Watcher()
if follow_hosts:
    w.host = dbus.bus.BusConnection(sys.argv[1])
    w.add_host(w.host.get_unique_name())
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

// The tray with its clicks and its hosts' losses counted.
struct CountedTray {
    std::unique_ptr<torvi::platform::Tray> tray = torvi::platform::make_tray();
    int clicks = 0, lost = 0;
    bool create() {
        tray->on_click = [this] { ++clicks; };
        tray->on_host_lost = [this] { ++lost; };
        return tray->create({{"quit", "Sair"}}, torvi::main::tray_icon_png(), "Torvi Server");
    }
};

// What a host sends when the icon is clicked.
int activate(const std::string& bus, const std::string& item) {
    const std::string cmd = "dbus-send --bus='" + bus + "' --type=method_call --dest=" + item +
                            " /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:10 int32:10";
    return std::system(cmd.c_str());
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

    CountedTray t;
    ASSERT_TRUE(t.create());
    ASSERT_TRUE(t.tray->has_host());
    ASSERT_TRUE(torvi::test::spin_until([&] { return !read_all(item_file).empty(); })) << "the icon did not register";

    ASSERT_EQ(activate(watcher.address(), read_all(item_file)), 0);
    EXPECT_TRUE(torvi::test::spin_until([&] { return t.clicks == 1; }));

    watcher.stop_service();
    EXPECT_TRUE(torvi::test::spin_until([&] { return t.lost == 1; }));
    EXPECT_FALSE(t.tray->has_host());
    t.tray->remove();
}

// A host that dies while its watcher stays is a loss, though the watcher
// only stops saying it has one; a host registered after it is watched the
// same way.
TEST(TrayHost, AHostThatDiesWhileItsWatcherStays) {
    if (!torvi::test::x11_unavailable.empty()) GTEST_SKIP() << torvi::test::x11_unavailable;
    torvi::test::TempHome home;
    const auto item_file = home.root() / "item";
    torvi::test::FakeBusService watcher(home.root(), watcher_script, {item_file.string(), "hosts"});
    TORVI_NEED(watcher);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", watcher.address().c_str(), 1);

    auto tray = torvi::platform::make_tray();
    int lost = 0;
    tray->on_host_lost = [&] { ++lost; };
    ASSERT_TRUE(tray->create({{"quit", "Sair"}}, torvi::main::tray_icon_png(), "Torvi Server"));
    ASSERT_TRUE(tray->has_host());
    const auto call = [&](const std::string& method) {
        const std::string cmd = "dbus-send --bus='" + watcher.address() +
                                "' --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher "
                                "org.torvi.Test." +
                                method + " >/dev/null";
        return std::system(cmd.c_str());
    };

    ASSERT_EQ(call("EndHost"), 0);
    EXPECT_TRUE(torvi::test::spin_until([&] { return lost == 1; }));
    EXPECT_FALSE(tray->has_host());

    ASSERT_EQ(call("AddHost"), 0);
    ASSERT_TRUE(torvi::test::spin_until([&] { return tray->has_host(); })) << "the new host was not seen";
    ASSERT_EQ(call("EndHost"), 0);
    EXPECT_TRUE(torvi::test::spin_until([&] { return lost == 2; }));
    EXPECT_FALSE(tray->has_host());
    tray->remove();
}

// An XEmbed tray as far as a client can see one: the owner of
// _NET_SYSTEM_TRAY_S0, announced on the root window.
class FakeXEmbedTray {
public:
    FakeXEmbedTray() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const std::string name = "_NET_SYSTEM_TRAY_S0";
        selection_ = atom(name);
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = screen->root;
        m.type = atom("MANAGER");
        m.data.data32[0] = XCB_CURRENT_TIME;
        m.data.data32[1] = selection_;
        m.data.data32[2] = window_;
        xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&m));
        auto* owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        up_ = owner && owner->owner == window_;
        std::free(owner);
    }
    ~FakeXEmbedTray() { xcb_disconnect(c_); }
    bool up() const { return up_; }
    // The icons that asked to be docked so far.
    int dock_requests() {
        const xcb_atom_t opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE && m->type == opcode && m->data.data32[1] == 0)
                ++docks_;
            std::free(e);
        }
        return docks_;
    }
    // The tray's end as a killed panel's: its window is destroyed.
    void go() {
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const std::string& name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_atom_t selection_ = 0;
    xcb_window_t window_ = 0;
    bool up_ = false;
    int docks_ = 0;
};

// The XEmbed tray going away is seen once Qt has let go of it too. Alone in
// its process (as ctest runs it): Qt picks its tray kind once per process.
TEST(TrayHost, AnXEmbedTrayGoingAway) {
    if (!torvi::test::x11_unavailable.empty()) GTEST_SKIP() << torvi::test::x11_unavailable;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no StatusNotifier host
    FakeXEmbedTray host;
    ASSERT_TRUE(host.up());
    auto tray = torvi::platform::make_tray();
    int lost = 0;
    tray->on_host_lost = [&] { ++lost; };
    ASSERT_TRUE(torvi::test::spin_until([&] { return tray->has_host(); })) << "Qt did not see the tray";
    ASSERT_TRUE(tray->create({{"quit", "Sair"}}, torvi::main::tray_icon_png(), "Torvi Server"));
    host.go();
    EXPECT_TRUE(torvi::test::spin_until([&] { return lost == 1; }));
    EXPECT_FALSE(tray->has_host());
    tray->remove();
}

// A panel started again after its end is a host again, and its own end is
// a second loss. Its announcement may still be unread when it goes.
TEST(TrayHost, AnXEmbedTrayBackAfterItsEndGoingAgain) {
    if (!torvi::test::x11_unavailable.empty()) GTEST_SKIP() << torvi::test::x11_unavailable;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    FakeXEmbedTray first;
    ASSERT_TRUE(first.up());
    auto tray = torvi::platform::make_tray();
    int lost = 0;
    tray->on_host_lost = [&] { ++lost; };
    ASSERT_TRUE(torvi::test::spin_until([&] { return tray->has_host(); })) << "Qt did not see the tray";
    ASSERT_TRUE(tray->create({{"quit", "Sair"}}, torvi::main::tray_icon_png(), "Torvi Server"));
    first.go();
    ASSERT_TRUE(torvi::test::spin_until([&] { return lost == 1; }));

    FakeXEmbedTray again;
    ASSERT_TRUE(again.up());
    ASSERT_TRUE(torvi::test::spin_until([&] { return tray->has_host(); })) << "Qt did not see the new tray";
    again.go();
    EXPECT_TRUE(torvi::test::spin_until([&] { return lost == 2; }));
    EXPECT_FALSE(tray->has_host());
    tray->remove();
}

// A StatusNotifier watcher that comes after the program, beside an XEmbed
// tray: the program's own item registers with it and Qt's XEmbed icon steps
// aside, so a panel that hosts both shows one icon; when the watcher goes,
// the XEmbed tray docks the icon again, and nothing was lost.
TEST(TrayHost, AWatcherThatComesBesideAnXEmbedTrayTakesTheIconAndGivesItBack) {
    if (!torvi::test::x11_unavailable.empty()) GTEST_SKIP() << torvi::test::x11_unavailable;
    torvi::test::TempHome home;
    const auto item_file = home.root() / "item";
    torvi::test::FakeBusService watcher(home.root(), watcher_script, {item_file.string()}, false);
    TORVI_NEED(watcher);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", watcher.address().c_str(), 1);
    FakeXEmbedTray xembed;
    ASSERT_TRUE(xembed.up());

    CountedTray t;
    ASSERT_TRUE(t.create());
    ASSERT_TRUE(t.tray->has_host());
    ASSERT_TRUE(torvi::test::spin_until([&] { return xembed.dock_requests() == 1; })) << "Qt's icon did not dock";

    ASSERT_TRUE(watcher.start_service({item_file.string()}));
    ASSERT_TRUE(torvi::test::spin_until([&] { return !read_all(item_file).empty(); })) << "no item registered";
    ASSERT_EQ(activate(watcher.address(), read_all(item_file)), 0);
    EXPECT_TRUE(torvi::test::spin_until([&] { return t.clicks == 1; }));

    watcher.stop_service();
    EXPECT_TRUE(torvi::test::spin_until([&] { return xembed.dock_requests() == 2; })) << "the icon did not dock again";
    EXPECT_TRUE(t.tray->has_host());
    EXPECT_EQ(t.lost, 0);
    t.tray->remove();
}

}  // namespace
