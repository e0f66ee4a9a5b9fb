#include "platform/toast.hpp"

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

std::string run_out(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

}  // namespace

TEST(PlatformToast, ShownByTheNotificationServiceAsPlainText) {
    torvi::test::TempHome home;
    std::optional<std::string> old_bus;
    if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.root() / "none").string()).c_str(), 1);
    EXPECT_FALSE(torvi::platform::show_toast({"Torvi", "t", "b", false})) << "no service, no toast";

    const std::string started = run_out("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    const auto nl = started.find('\n');
    if (nl == std::string::npos) GTEST_SKIP() << "dbus-daemon could not start a private bus";
    const std::string address = started.substr(0, nl);
    const int bus_pid = std::atoi(started.c_str() + nl + 1);
    const fs::path script = home.root() / "n.py", ready = home.root() / "ready", shown = home.root() / "shown";
    torvi::test::write_file(script, kFakeNotifications);
    const std::string fake_pid = run_out("/usr/bin/python3 " + script.string() + " '" + address + "' " +
                                         ready.string() + " " + shown.string() + " >/dev/null 2>&1 & echo $!");
    for (int i = 0; i < 200 && !fs::exists(ready); ++i) std::this_thread::sleep_for(25ms);
    const bool up = fs::exists(ready);
    if (up) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        EXPECT_TRUE(torvi::platform::show_toast({"Torvi", "Encontrar celular", "<b>Nenhum</b> & mais", true}));
        EXPECT_EQ(torvi::test::read_file(shown), "Torvi\nEncontrar celular\n&lt;b&gt;Nenhum&lt;/b&gt; &amp; mais\nTrue\n0");
    }
    ::kill(std::atoi(fake_pid.c_str()), SIGTERM);
    if (bus_pid > 0) ::kill(bus_pid, SIGTERM);
    if (old_bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!up) GTEST_SKIP() << "the fake notification service (python3-dbus) did not start";
}
