#include "platform/toast.hpp"

#include "support/fake_bus.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A notification service on a private bus that writes what it was shown.
constexpr const char* kFakeNotifications = R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName('org.freedesktop.Notifications', bus)
class N(dbus.service.Object):
    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        silent = bool(hints.get('suppress-sound', False))
        open(sys.argv[3], 'w').write('\n'.join([app, summary, body, str(silent), str(len(actions))]))
        return 1
N(bus, '/org/freedesktop/Notifications')
open(sys.argv[2], 'w').write('ready')
GLib.MainLoop().run()
)";

}  // namespace

TEST(PlatformToast, ShownByTheNotificationServiceAsPlainText) {
    torvi::test::TempHome home;
    std::optional<std::string> old_bus;
    if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.root() / "none").string()).c_str(), 1);
    EXPECT_FALSE(torvi::platform::show_toast({"Torvi", "t", "b", false})) << "no service, no toast";
    auto restore_bus = [&] {
        if (old_bus)
            setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    };

    const fs::path shown = home.root() / "shown";
    {
        torvi::test::FakeBusService fake(home.root(), kFakeNotifications, {shown.string()});
        if (!fake.up()) {
            restore_bus();
            GTEST_SKIP() << "the fake notification service (python3-dbus) did not start";
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", fake.address().c_str(), 1);
        EXPECT_TRUE(torvi::platform::show_toast({"Torvi", "Encontrar celular", "<b>Nenhum</b> & mais", true}));
        EXPECT_EQ(torvi::test::read_file(shown), "Torvi\nEncontrar celular\n&lt;b&gt;Nenhum&lt;/b&gt; &amp; mais\nTrue\n0");
    }
    restore_bus();
}
